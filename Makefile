# SPDX-License-Identifier: Apache-2.0
# The two set-up commands of the README. Each installs what a fresh Debian 12
# machine lacks, configures and builds, then runs.
#
#   make run    builds the tool, the libraries and the Python module only
#               (no tests, no benchmarks) and prints the sample's text
#   make test   the test suite, then the same suite under AddressSanitizer and
#               UndefinedBehaviorSanitizer, built by g++ and by clang, the
#               threads test under ThreadSanitizer, and a short run of every
#               fuzzer, and the WebAssembly build's tests
#   make web    the page and its scripts in web/dist
#   make deb    the Debian packages built and tried in fresh chroots
#               (tools/deb-round; root, debootstrap)
#
# JOBS=N caps the parallel compiles and tests (default: every processor).
BUILD ?= build
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# What building and running the tool, the libraries and the Python module needs.
RUN_PACKAGES := cmake ninja-build g++ pkg-config nettle-dev zlib1g-dev libboost-dev python3 python3-dev pybind11-dev
# Everything: the above and what the tests, benchmarks and checkers use.
PACKAGES := $(RUN_PACKAGES) clang-format g++-multilib libgtest-dev libgmock-dev libgsf-1-dev \
            libbenchmark-dev clang libclang-rt-14-dev chromium pandoc poppler-utils fonts-ipafont-gothic file \
            shared-mime-info libglib2.0-bin python3-jsonschema python3-pytest \
            python3-dask python3-distributed python3-venv python3-pip python3-setuptools python3-wheel
# xdg-mime and the mimetype it asks where no desktop runs, for the desktop
# files' tests
PACKAGES += xdg-utils libfile-mimeinfo-perl
# oa2.dask reads URLs and bytes through fsspec; its data frames need pandas
PACKAGES += python3-fsspec python3-pandas
# make web: the WebAssembly build (emscripten, with Node for its module),
# on top of what the tool's build needs; its page test over DevTools
WEB_PACKAGES := $(RUN_PACKAGES) emscripten nodejs
PACKAGES += $(WEB_PACKAGES) python3-websocket
# the client oa2 serve's tests run, and the load generators of bench/serve
PACKAGES += curl apache2-utils wrk

.PHONY: run test deps run-deps web-deps build deb clean test-suite test-sanitizers test-threads test-fuzz fuzz-campaign web test-web

# Installs those of the packages named in $(1) that are missing.
define install-missing
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -qq && $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi
endef

run-deps:
	$(call install-missing,$(RUN_PACKAGES))

web-deps:
	$(call install-missing,$(WEB_PACKAGES))

deps:
	$(call install-missing,$(PACKAGES))

run: run-deps
	cmake -S . -B $(BUILD) -G Ninja -DOA2_WERROR=ON -DOA2_BUILD_TESTS=OFF
	cmake --build $(BUILD) -j$(JOBS)
	$(BUILD)/bin/oa2 text samples/sample.oa2

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DOA2_WERROR=ON -DOA2_BUILD_TESTS=ON
	cmake --build $(BUILD) -j$(JOBS)

deb:
	JOBS=$(JOBS) tools/deb-round

test: test-suite test-sanitizers test-threads test-fuzz test-web

# deps has installed every outside program the tests use, so a missing one
# is a failure here (OA2_REQUIRE_ALL), not a skipped test.
test-suite: build
	cmake -S . -B $(BUILD) -DOA2_REQUIRE_ALL=ON
	cmake --build $(BUILD) -j$(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# The whole suite again with the memory and behaviour checkers, which stop
# at the first report: built by g++, then by clang, whose checkers see more
# (a call through a mistyped function pointer, for one).
test-sanitizers: deps
	cmake -S . -B $(BUILD)-asan -G Ninja -DOA2_WERROR=ON -DOA2_SANITIZE=ON -DOA2_REQUIRE_ALL=ON
	cmake --build $(BUILD)-asan -j$(JOBS)
	ctest --test-dir $(BUILD)-asan --output-on-failure -j$(JOBS)
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-clang-asan -G Ninja -DOA2_WERROR=ON -DOA2_SANITIZE=ON -DOA2_REQUIRE_ALL=ON
	cmake --build $(BUILD)-clang-asan -j$(JOBS)
	ctest --test-dir $(BUILD)-clang-asan --output-on-failure -j$(JOBS)

# Documents in sixteen threads at once under the race checker.
test-threads: deps
	cmake -S . -B $(BUILD)-tsan -G Ninja -DOA2_SANITIZE_THREAD=ON
	cmake --build $(BUILD)-tsan -j$(JOBS) --target compound_document_tests
	TSAN_OPTIONS=halt_on_error=1 $(BUILD)-tsan/bin/compound_document_tests --gtest_filter='ThreadsTest.*'

# Every fuzzer for a short while from its seeds and kept findings (clang).
test-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -G Ninja -DOA2_WERROR=ON -DOA2_FUZZ=ON -DOA2_BUILD_PYTHON=OFF
	cmake --build $(BUILD)-fuzz -j$(JOBS) --target fuzzers
	OA2_SMOKE_JOBS=$(JOBS) fuzz/smoke $(BUILD)-fuzz

# The reader in WebAssembly (emscripten), into web/dist: the page, oa2.js and
# oa2.mjs. Its tests compare it with the native tool, in Node and in the page
# in headless Chromium.
web: web-deps
	emcmake cmake -S . -B $(BUILD)-web -G Ninja -DOA2_WEB=ON -DOA2_WERROR=ON -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)-web -j$(JOBS)

test-web: build web
	emcmake cmake -S . -B $(BUILD)-web -DOA2_TOOL=$(abspath $(BUILD))/bin/oa2 -DOA2_REQUIRE_ALL=ON
	cmake --build $(BUILD)-web -j$(JOBS)
	ctest --test-dir $(BUILD)-web --output-on-failure -j$(JOBS)

# All fuzzers on all processors for FUZZ_SECONDS, with their figures.
FUZZ_SECONDS ?= 3600
fuzz-campaign: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -G Ninja -DOA2_WERROR=ON -DOA2_FUZZ=ON -DOA2_BUILD_PYTHON=OFF
	cmake --build $(BUILD)-fuzz -j$(JOBS) --target fuzzers
	fuzz/campaign $(BUILD)-fuzz $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-clang-asan $(BUILD)-tsan $(BUILD)-fuzz $(BUILD)-web web/dist
