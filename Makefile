# The two set-up commands of the README. Each installs what a fresh Debian 12
# machine lacks, configures and builds, then runs.
BUILD ?= build
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
PACKAGES := cmake ninja-build g++ g++-multilib libgtest-dev libgmock-dev python3 libgsf-1-dev pkg-config libbenchmark-dev

.PHONY: run test deps build clean

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -qq && $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DOA2_WERROR=ON
	cmake --build $(BUILD)

run: build
	$(BUILD)/bin/oa2 text samples/sample.oa2

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$$(nproc)

clean:
	rm -rf $(BUILD)
