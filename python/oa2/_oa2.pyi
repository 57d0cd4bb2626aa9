# SPDX-License-Identifier: Apache-2.0
"""The native half of the oa2 package (a pybind11 module over the host
library). Its functions return plain values, which the Python half turns into
the package's classes and exceptions; use the functions of :mod:`oa2`."""

from typing import Any, Callable, Optional, Sequence, Union

Buffer = Union[bytes, bytearray, memoryview]

#: The failures list written into every output folder: "failures.tsv".
FAILURES_FILE: str
#: Added to a CharAttribute's bit when the attribute switches on: 0x8000.
ATTRIBUTE_ON: int
#: The page set-up's units (twips, as the format counts them) to the
#: millimetre: 57.
PAGE_UNITS_PER_MILLIMETRE: int

# (reason name, detail, errno): errno is 0 unless opening the file failed.
FailureRow = tuple[str, str, int]
# (kind, offset, values...): ("TextRun", 106, "見本文書"), ("ParagraphEnd", 145),
# ("PageLayout", 28, width, height, position1, position2, position3),
# ("FontSize", 15, 10), ...
TokenRow = tuple[Any, ...]
# (kind "text" or "break", text, attribute bits, colour 0x00BBGGRR or None,
# font size or None, shading reference)
RunRow = tuple[str, str, int, Optional[int], Optional[int], int]
# (pattern, level, foreground 0x00BBGGRR, background 0x00BBGGRR)
ShadingRow = tuple[int, int, int, int]
# (order, input, output relative to the output folder, size, output is an input)
JobRow = tuple[int, str, str, int, bool]
# (order, input, output, "converted" | "skipped" | "failed", reason or None,
# detail, partial, bytes)
OutcomeRow = tuple[int, str, str, str, Optional[str], str, bool, int, int, str, int, Optional[tuple[int, int]]]


class Reader:
    """The reader plug-in, loaded once per process and path."""

    @property
    def path(self) -> str: ...
    @property
    def compound_library(self) -> bool: ...


def load_reader(path: str) -> Reader:
    """Loads the plug-in at path, once per process; OSError when it cannot be
    loaded."""


def formats() -> list[tuple[str, str, str]]:
    """(name, extension, description) of each output format, in the host's order."""


def failure_reasons() -> list[tuple[str, str]]:
    """(name, text) of each failure reason, in the host's order."""


def attribute_looks() -> list[tuple[int, str]]:
    """(bit, name) of each character attribute, outermost first."""


def shading_looks() -> dict[int, str]:
    """The host's names of its shading pattern numbers."""


def mime_type(layout: str, name: Union[str, bytes]) -> Optional[str]:
    """The bare MIME type of a "plain" or "compound" document named name
    ("" for none): the .oa3 type for a compound one named *.oa3."""


#: What every compound file is.
COMPOUND_FILE_MIME_TYPE: str


class DocumentRecord:
    """A document read whole: its tokens, info, model and summary."""

    @property
    def name(self) -> str: ...
    @property
    def layout(self) -> str: ...  # "plain", "compound" or "none"
    @property
    def size(self) -> int: ...
    @property
    def complete(self) -> bool: ...
    @property
    def described(self) -> bool: ...  # complete, or damaged with its tokens so far
    @property
    def salvaged(self) -> Optional[tuple[int, int]]: ...  # (characters, text bytes) a salvage recovered
    @property
    def failure(self) -> Optional[FailureRow]: ...
    def tokens(self) -> list[TokenRow]: ...
    def describe_tokens(self) -> list[str]: ...  # as oa2 dump writes them
    def info(self) -> dict[str, Any]: ...  # the members of oa2 info --json
    def metadata(self, resource_name: Optional[str]) -> dict[str, str]: ...  # the flat metadata
    def model(self) -> list[list[RunRow]]: ...  # the host's document model
    def shadings(self) -> list[ShadingRow]: ...
    def render(self, format: str) -> bytes: ...  # KeyError for an unknown format


def read_file(reader: Reader, path: str, name: str, salvage: bool = False) -> DocumentRecord: ...
def read_bytes(reader: Reader, data: Buffer, name: str, salvage: bool = False) -> DocumentRecord: ...


def detect_file(reader: Reader, path: str) -> Union[tuple[str, str], tuple[None, str, int]]:
    """(layout, stream-list state: "present", "missing", "bad-storage",
    "unchecked", "out-of-memory"), or (None, detail, errno) when the file
    cannot be read."""


def detect_bytes(reader: Reader, data: Buffer) -> tuple[str, str]: ...


def run_batch(reader_path: str, inputs: Sequence[str], out_dir: str, format: str, threads: int,
              skip_existing: bool, salvage: bool, on_progress: Callable[[int, int, int, int, int, bool], None],
              on_failure: Callable[[OutcomeRow], None]) -> dict[str, Any]:
    """The host's RunBatch with the GIL released; its report as a dict."""


def plan_archive(inputs: Sequence[str], extension: str,
                 out_dir: Optional[str]) -> tuple[list[JobRow], list[OutcomeRow]]:
    """The batch engine's walk, leaving out_dir out: the jobs and the inputs
    that could not be walked."""


def convert_jobs(reader: Reader, jobs: list[JobRow], out_dir: str, format: str, skip_existing: bool,
                 base: str = "") -> list[OutcomeRow]:
    """Converts planned jobs as the batch engine's workers do; relative paths
    count from base, the folder they were planned in."""


def write_failures_file(out_dir: str, failures: list[tuple[str, str, str]]) -> tuple[str, str]:
    """Writes out_dir/failures.tsv from (input, reason, detail) rows; (path, error)."""


def remove_leftovers(out_dir: str, outputs: Sequence[str]) -> int:
    """Removes the hidden files that killed conversions left beside outputs."""
