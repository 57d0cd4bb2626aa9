# SPDX-License-Identifier: Apache-2.0
"""oa2.open, oa2.detect and the Document: read from paths, bytes and file
objects, in both layouts, against what the documents were written with and
against what the oa2 tool says of the same files; and the failures, each
with its reason."""

from __future__ import annotations

import concurrent.futures
import copy as copy_module
import errno
import io
import json
import os
import pickle
import pydoc
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import oa2
from oa2 import _errors
from conftest import BUILD_DIR, SAMPLES, run_tool


# --- Sound documents ------------------------------------------------------------


def open_three_ways(path: Path) -> dict[str, oa2.Document]:
    data = path.read_bytes()
    return {
        "path": oa2.open(path),
        "bytes": oa2.open(data, name=str(path)),
        "file object": oa2.open(io.BytesIO(data), name=str(path)),
    }


def sources(path: Path) -> dict[str, tuple]:
    """Each kind of source of one file: (source, options of open, the name
    an exception's path gives, None when none is known)."""
    data = path.read_bytes()
    return {
        "path": (path, {}, str(path)),
        "path object as str": (str(path), {}, str(path)),
        "bytes": (data, {}, None),
        "bytes with a name": (bytearray(data), {"name": "given.oa2"}, "given.oa2"),
        "memoryview": (memoryview(data), {}, None),
        "file object": (open_file(path), {}, str(path)),
        "file object with a name": (open_file(path), {"name": "given.oa2"}, "given.oa2"),
        "nameless file object": (io.BytesIO(data), {}, None),
        "file object named as no file is": (pseudo_named(data, "<stdin>"), {}, None),
    }


def pseudo_named(data: bytes, name: str) -> io.BytesIO:
    file = io.BytesIO(data)
    file.name = name
    return file


def open_file(path: Path):
    file = path.open("rb")
    OPENED.append(file)
    return file


OPENED: list = []


@pytest.fixture(autouse=True)
def close_opened():
    yield
    while OPENED:
        OPENED.pop().close()


class TestSoundDocuments:
    def test_content_as_written(self, kinds, sound):
        folder, manifest = kinds
        expected = manifest[sound]
        for how, document in open_three_ways(folder / sound).items():
            where = f"{sound} from {how}"
            assert document.complete, where
            assert document.layout == expected["layout"], where
            assert [p.text for p in document.paragraphs] == expected["paragraphs"], where
            assert document.page.paper == expected["paper"], where
            assert document.page.orientation == expected["orientation"], where
            texts = document.summary["summary"]
            for key, slot in (("title", "dc:title"), ("description", "dc:description"), ("creator", "dc:creator")):
                assert texts.get(slot, "") == expected[key], f"{where}: {slot}"
            assert document.title == texts.get("dc:title"), where

    def test_text_and_info_as_the_tool_gives_them(self, kinds, sound):
        folder, _ = kinds
        path = folder / sound
        document = oa2.open(path)
        assert document.text.encode("utf-8") == run_tool("text", path, check_status=0).stdout
        info = json.loads(run_tool("info", "--json", path, check_status=0).stdout)
        assert document.summary == info
        # Read from bytes, only the name may differ.
        from_bytes = oa2.open(path.read_bytes()).summary
        assert from_bytes["file"] == "<bytes>"
        assert {**from_bytes, "file": info["file"]} == info

    def test_every_format_as_the_batch_engine_writes_it(self, kinds, sound, tmp_path):
        folder, _ = kinds
        document = oa2.open(folder / sound)
        for fmt in oa2.formats():
            out = tmp_path / fmt.name
            run_tool("convert", "-q", "--to", fmt.name, "-o", out, folder / sound, check_status=0)
            written = (out / (Path(sound).name + fmt.extension)).read_bytes()
            assert document.render(fmt.name) == written, fmt.name

    def test_paragraph_counts_agree_with_the_info(self, kinds, sound):
        folder, _ = kinds
        document = oa2.open(folder / sound)
        assert len(document.paragraphs) == document.summary["paragraphs"]
        breaks = sum(isinstance(item, oa2.Break) for p in document.paragraphs for item in p.content)
        assert breaks == document.summary["lineBreaks"]


def test_both_layouts_give_the_same_tokens(kinds):
    folder, _ = kinds
    plain = oa2.open(folder / "letter-plain.oa2")
    compound = oa2.open(folder / "letter-compound.oa2")
    assert plain.tokens == compound.tokens
    assert plain.paragraphs == compound.paragraphs
    assert (plain.layout, compound.layout) == ("plain", "compound")


def test_styled_runs(kinds):
    folder, manifest = kinds
    runs = oa2.open(folder / "styled.oa2").paragraphs[0].runs
    expected = manifest["styled.oa2"]["runs"]
    assert [(run.text, run.font_size) for run in runs] == [(text, size) for text, _bits, size in expected]
    for run, (text, bits, _size) in zip(runs, expected):
        names = {name for bit, name in oa2.ATTRIBUTE_NAMES.items() if bits & bit}
        assert run.attributes == names, text
    assert runs[1].bold and not runs[0].bold


def test_page_of_the_sample():
    page = oa2.open(SAMPLES / "sample.oa2").page
    assert (page.width, page.height, page.positions) == (11970, 16929, (1716, 1140, 24756))
    assert (page.paper, page.orientation) == ("A4", "portrait")
    assert (page.width_mm, page.height_mm) == (210, 297)


# --- Tokens against the sample's golden dump ------------------------------------------


def golden_tokens(name: str) -> list[str]:
    lines = (SAMPLES / name).read_text(encoding="utf-8").splitlines()
    return [line for line in lines if re.match(r"^ *\d", line)]


def describe(token: oa2.Token) -> str:
    """A token as oa2 dump writes it, from the typed object's own fields."""
    fields = {
        oa2.TextRun: lambda t: f'{len(t.text.encode("utf-16-le", "surrogatepass")) // 2} {json.dumps(t.text, ensure_ascii=False)}',
        oa2.CharAttribute: lambda t: f"0x{t.value:04X} (bit {t.bit} {'on' if t.on else 'off'})",
        oa2.FontSize: lambda t: f"{t.points} pt",
        oa2.PageLayout: lambda t: (f"width {t.width} height {t.height} position1 {t.position1} "
                                   f"position2 {t.position2} position3 {t.position3}"),
        oa2.SetupFlag: lambda t: str(t.value),
        oa2.CharacterSet: lambda t: str(t.value),
        oa2.TextColour: lambda t: f"0x{t.value:06X} (r {t.value & 0xFF}, g {t.value >> 8 & 0xFF}, b {t.value >> 16})",
        oa2.Shading: lambda t: "off" if t.reference == 0 else str(t.reference),
    }
    text = fields.get(type(token), lambda t: "")(token)
    return f"{token.offset:8d}  {token.kind}" + (f" {text}" if text else "")


@pytest.mark.parametrize("sample", ["sample.oa2", "sample-compound.oa2"])
def test_tokens_match_the_golden_dump(sample):
    document = oa2.open(SAMPLES / sample)
    golden = golden_tokens(Path(sample).with_suffix(".tokens").name)
    assert document.dump().splitlines() == golden
    assert [describe(token) for token in document.tokens] == golden


def test_shadings_of_the_sample():
    document = oa2.open(SAMPLES / "sample.oa2")
    lines = [line for line in (SAMPLES / "sample.tokens").read_text(encoding="utf-8").splitlines()
             if line.startswith("shading")]
    bgr = lambda rgb: (rgb & 0xFF) << 16 | (rgb & 0xFF00) | rgb >> 16
    assert [f"shading {k}: pattern {s.pattern}, level {s.level}, foreground {bgr(s.foreground)}, "
            f"background {bgr(s.background)}" for k, s in enumerate(document.shadings, 1)] == lines
    shaded = [run for p in document.paragraphs for run in p.runs if run.shading]
    assert {run.shading for run in shaded} == set(document.shadings)


def test_token_objects_are_typed_and_immutable():
    tokens = oa2.open(SAMPLES / "sample.oa2").tokens
    assert [type(t) for t in tokens[:5]] == [oa2.CharacterSet, oa2.SetupFlag, oa2.FontSize, oa2.PageLayout,
                                             oa2.ParagraphStart]
    with pytest.raises(AttributeError):
        tokens[0].value = 1
    colours = [t for t in tokens if isinstance(t, oa2.TextColour)]
    assert colours[0].rgb == 0xFF0000  # the reader writes red as 0x0000FF


# --- Failures -----------------------------------------------------------------------

EXCEPTIONS = {
    "not-oasys": oa2.NotOasysError,
    "no-stream-list": oa2.NoStreamListError,
    "damaged": oa2.DamagedDocumentError,
}


def tool_reason(path: Path) -> str:
    message = run_tool("text", path).stderr.decode()
    return re.match(rf"oa2: {re.escape(str(path))}: ([a-z-]+): ", message).group(1)


class TestFailures:
    def test_each_reason_raises_its_exception(self, kinds, failing):
        folder, manifest = kinds
        path = folder / failing
        reason = manifest[failing]["expect"]
        assert tool_reason(path) == reason
        for how, (source, options, name) in sources(path).items():
            with pytest.raises(EXCEPTIONS[reason]) as caught:
                oa2.open(source, **options)
            error = caught.value
            assert isinstance(error, oa2.Error)
            assert (error.reason, error.path) == (reason, name), how
            assert error.detail and error.detail in str(error)

    def test_detect_as_the_tool_says(self, kinds, failing):
        folder, manifest = kinds
        self.check_detect(folder / failing)

    def test_detect_sound(self, kinds, sound):
        folder, _ = kinds
        self.check_detect(folder / sound)

    @staticmethod
    def check_detect(path: Path):
        line = run_tool("detect", path).stdout.decode().rstrip("\n")
        said = line[len(str(path)) + 2:]
        for found in (oa2.detect(path), oa2.detect(path.read_bytes())):
            if found.is_oasys:
                assert said == f"{found.layout} {found.mime_type}"
            elif found.reason == "no-stream-list":
                assert said == f"not OASYS ({oa2.REASONS['no-stream-list']})"
                assert (found.layout, found.mime_type) == ("compound", "application/x-ole-storage")
            else:
                assert said == "not OASYS" and found.reason == "not-oasys" and found.layout is None
            assert bool(found) == found.is_oasys


# The name picks the .oa3 type for a compound document only, in detect and
# in the summary alike, as the tool says; bytes have no name unless given one.
@pytest.mark.parametrize("sample, named, oa3", [
    ("sample-compound.oa2", "copy.oa3", True),
    ("sample-compound.oa2", "copy.OA3", True),
    ("sample-compound.oa2", "copy.oa2", False),
    ("sample.oa2", "copy.oa3", False),
])
def test_the_name_picks_the_oa3_type(sample, named, oa3, tmp_path):
    path = tmp_path / named
    path.write_bytes((SAMPLES / sample).read_bytes())
    bare = "application/vnd.fujitsu.oasys3" if oa3 else "application/vnd.fujitsu.oasys2"
    found = oa2.detect(path)
    assert found.mime_type == bare
    assert run_tool("detect", path).stdout.decode() == f"{path}: {found.layout} {bare}\n"
    assert oa2.detect(path.read_bytes()).mime_type == "application/vnd.fujitsu.oasys2"
    with_layout = f"{bare}; layout={found.layout}"
    assert oa2.open(path).summary["mimeType"] == with_layout
    assert oa2.open(path.read_bytes(), name=named).summary["mimeType"] == with_layout
    assert json.loads(run_tool("info", "--json", path).stdout)["mimeType"] == with_layout


def test_damaged_part_way_keeps_what_was_read(kinds):
    folder, manifest = kinds
    path = folder / "damaged-part-way.oa2"
    with pytest.raises(oa2.DamagedDocumentError) as caught:
        oa2.open(path)
    document = caught.value.document
    assert document is not None and not document.complete
    texts = [p.text for p in document.paragraphs]
    assert 0 < len(texts) <= len(manifest["damaged-part-way.oa2"]["paragraphs"])
    assert texts == manifest["damaged-part-way.oa2"]["paragraphs"][:len(texts)]
    # `oa2 info` describes it as far as it was read, and so does the summary.
    assert document.summary == json.loads(run_tool("info", "--json", path, check_status=1).stdout)
    assert document.summary["complete"] is False


# Cuts of the samples, made here: every reading either succeeds or fails
# with the reason the tool gives for the same bytes.
@pytest.mark.parametrize("sample", ["sample.oa2", "sample-compound.oa2"])
def test_cut_samples_fail_as_the_tool_says(sample, tmp_path):
    data = (SAMPLES / sample).read_bytes()
    for length in sorted({0, 4, 8, 100, 1300, len(data) - 1, *range(0, len(data), 331)}):
        cut = tmp_path / f"cut-{length}.oa2"
        cut.write_bytes(data[:length])
        status = run_tool("text", cut).returncode
        try:
            oa2.open(cut)
            outcome = "ok"
        except oa2.Error as error:
            outcome = error.reason
        assert outcome == ("ok" if status == 0 else tool_reason(cut)), f"cut at {length}"


# salvage=True on cuts of a long sample: the document still fails as damaged,
# its text is what `oa2 text --salvage` writes and a beginning of the whole
# text, and the damage is where the file ends; a whole document reads the
# same with and without it, and oa2.convert keeps the salvaged text.
def test_salvage_gives_the_text_before_the_damage(tmp_path):
    data = (SAMPLES / "long.oa2").read_bytes()
    whole = oa2.open(data)
    same = oa2.open(data, salvage=True)
    assert (same.text, same.summary, same.salvaged) == (whole.text, whole.summary, None)
    for length in (3000, 6000, 9001, len(data) - 1):
        cut = tmp_path / f"cut-{length}.oa2"
        cut.write_bytes(data[:length])
        with pytest.raises(oa2.DamagedDocumentError) as caught:
            oa2.open(cut, salvage=True)
        document = caught.value.document
        assert not document.complete and document.salvaged.characters > 0, f"cut at {length}"
        assert document.summary["damage"]["offset"] == length
        assert document.summary["summary"] == whole.summary["summary"]
        tool = run_tool("text", "--salvage", cut, check_status=1)
        assert document.text.encode() == tool.stdout
        # A beginning of the whole text, but for a last character the cut split.
        assert whole.text.startswith(document.text[:-2]), f"cut at {length}"
        report = oa2.convert([cut], out_dir=tmp_path / f"out-{length}", salvage=True)
        (failure,) = report.failures
        assert failure.reason == "damaged" and failure.salvaged == document.salvaged
        assert Path(failure.output).read_bytes() == tool.stdout


def test_compound_file_whose_list_is_renamed(tmp_path):
    # The directory entry's UTF-16 name, changed by one letter.
    data = (SAMPLES / "sample-compound.oa2").read_bytes()
    name = "OasysStreamFileList".encode("utf-16-le")
    assert data.count(name) == 1
    renamed = tmp_path / "renamed.oa2"
    renamed.write_bytes(data.replace(name, "XasysStreamFileList".encode("utf-16-le")))
    with pytest.raises(oa2.NoStreamListError):
        oa2.open(renamed)
    assert oa2.detect(renamed).reason == "no-stream-list"


@pytest.mark.parametrize("make, error_type, number", [
    (lambda root: root / "missing.oa2", FileNotFoundError, errno.ENOENT),
    (lambda root: root, IsADirectoryError, errno.EISDIR),
    (lambda root: (os.mkfifo(root / "fifo"), root / "fifo")[1], OSError, errno.EIO),
])
def test_unreadable_files_raise_oserror(tmp_path, make, error_type, number):
    path = make(tmp_path)
    for call in (oa2.open, oa2.detect):
        with pytest.raises(error_type) as caught:
            call(path)
        error = caught.value
        assert (error.errno, error.filename, error.reason) == (number, str(path), "io-error")
        assert error.detail.startswith("cannot open: ")


def test_reasons_are_the_hosts():
    assert list(oa2.REASONS) == ["not-oasys", "no-stream-list", "damaged", "io-error", "out-of-memory"]
    assert {cls.reason for cls in EXCEPTIONS.values()} | {"io-error", "out-of-memory"} == set(oa2.REASONS)


def test_running_out_of_memory_is_a_memory_error_of_the_package():
    error = _errors.exception_for("out-of-memory", "the host ran out of memory", "big.oa2")
    assert isinstance(error, oa2.OutOfMemoryError) and isinstance(error, oa2.Error)
    assert isinstance(error, MemoryError)
    assert (error.reason, error.detail, error.path) == ("out-of-memory", "the host ran out of memory", "big.oa2")


# --- Formats --------------------------------------------------------------------------


@pytest.mark.parametrize("method", ["html", "json", "pandoc"])
def test_format_methods(method):
    document = oa2.open(SAMPLES / "sample.oa2")
    if method in {fmt.name for fmt in oa2.formats()}:
        assert getattr(document, method)() == document.render(method).decode("utf-8")
    else:
        with pytest.raises(NotImplementedError, match=method):
            getattr(document, method)()


def test_unknown_format():
    with pytest.raises(NotImplementedError, match="'docx' is not in"):
        oa2.open(SAMPLES / "sample.oa2").render("docx")
    assert oa2.formats()[0] == oa2.Format("text", ".txt", oa2.formats()[0].description)


# --- The package ------------------------------------------------------------------------


def test_documents_read_at_once_on_threads():
    paths = [SAMPLES / "sample.oa2", SAMPLES / "sample-compound.oa2"] * 16
    alone = {path: oa2.open(path).text for path in paths[:2]}
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        texts = list(pool.map(lambda path: oa2.open(path).text, paths))
    assert texts == [alone[path] for path in paths]


def test_finds_the_built_plugin_by_itself():
    assert "OA2_READER_LIBRARY" not in os.environ
    assert Path(oa2.reader_path()) == BUILD_DIR / "lib" / "liboa2reader.so"


@pytest.mark.parametrize("how", ["environment", "argument"])
def test_another_plugin_can_be_named(how, tmp_path):
    missing = tmp_path / "liboa2reader.so"
    code = ("import oa2, sys\n"
            "try:\n"
            f"    oa2.open(sys.argv[1]{', reader=sys.argv[2]' if how == 'argument' else ''})\n"
            "except OSError as error:\n"
            "    print(error)\n")
    env = dict(os.environ, OA2_READER_LIBRARY=str(missing)) if how == "environment" else os.environ
    result = subprocess.run([sys.executable, "-c", code, str(SAMPLES / "sample.oa2"), str(missing)], env=env,
                            capture_output=True, text=True, check=True)
    assert str(missing) in result.stdout and "cannot be loaded" in result.stdout


def test_help_reads_well():
    text = pydoc.render_doc(oa2, renderer=pydoc.plaintext)
    for name in ("open", "detect", "convert", "Document", "DamagedDocumentError", "oa2.dask"):
        assert name in text
    for name in oa2.__all__:
        value = getattr(oa2, name)
        if callable(value):
            assert value.__doc__, name


# --- Names, metadata and extract ----------------------------------------------------------


def test_names_of_each_kind_of_source(kinds):
    folder, _ = kinds
    path = folder / "letter-plain.oa2"
    for how, (source, options, known) in sources(path).items():
        document = oa2.open(source, **options)
        assert document.name == (known or "<bytes>") == document.summary["file"], how
        assert document.path == (str(path) if how.startswith("path") else None), how
        assert document.metadata.get("resourceName") == (Path(known).name if known else None), how


# The rule, on made-up info: nested objects, lists, every kind of value,
# and what gives no key.
METADATA_RULE = [
    ({"file": "a/b.oa2", "size": 2648, "mimeType": "application/x-test", "paper": None, "positions": None,
      "summary": {"dc:title": "題", "dc:creator": ""}, "complete": True},
     "b.oa2",
     {"Content-Type": "application/x-test", "resourceName": "b.oa2", "dc:title": "題", "oa2:file": "a/b.oa2",
      "oa2:size": "2648", "oa2:mimeType": "application/x-test", "oa2:summary:dc:title": "題",
      "oa2:complete": "true"}),
    ({"paper": {"name": "A4", "widthMm": 210}, "positions": [{"twips": 1716, "mm": 30.1}, {"twips": 0, "mm": 0}],
      "summary": {}, "list": [], "complete": False, "damage": {"kind": "truncated", "offset": 12540, "message": "m"}},
     None,
     {"oa2:paper:name": "A4", "oa2:paper:widthMm": "210", "oa2:positions:1:twips": "1716",
      "oa2:positions:1:mm": "30.1", "oa2:positions:2:twips": "0", "oa2:positions:2:mm": "0",
      "oa2:complete": "false", "oa2:damage:kind": "truncated", "oa2:damage:offset": "12540",
      "oa2:damage:message": "m"}),
]


@pytest.mark.parametrize("info, resource_name, expected", METADATA_RULE)
def test_metadata_rule(info, resource_name, expected):
    assert oa2.metadata_of(info, resource_name=resource_name) == expected


def test_metadata_is_the_rule_applied_to_the_summary(kinds, tmp_path):
    # The host library builds the metadata from the description itself: it
    # must give the keys, values and order that the rule gives over the
    # summary (oa2 info --json), for every kind of document, damaged ones
    # and nameless bytes too.
    folder, manifest = kinds
    sound = [name for name, entry in sorted(manifest.items()) if entry["expect"] == "ok"]
    documents = [oa2.open(folder / name) for name in sound] + [oa2.open((folder / sound[0]).read_bytes())]
    for sample, length, salvage in (("long.oa2", 6000, False), ("long.oa2", 9001, True),
                                    ("sample-compound.oa2", 4000, True)):
        documents.append(opened_damaged(cut(tmp_path, sample, length), salvage=salvage))
    assert any(not document.complete for document in documents)
    for document in documents:
        expected = oa2.metadata_of(document.summary, resource_name=document.resource_name)
        assert list(document.metadata.items()) == list(expected.items()), document.name


def test_extract_gives_the_text_and_the_tools_info_flattened(kinds, sound):
    folder, manifest = kinds
    path = folder / sound
    info = json.loads(run_tool("info", "--json", path, check_status=0).stdout)
    text = run_tool("text", path, check_status=0).stdout.decode()
    for how, (source, options, known) in sources(path).items():
        extracted = oa2.extract(source, **options)
        assert extracted["content"] == text, how
        metadata = extracted["metadata"]
        name = Path(known).name if known else None
        assert metadata == oa2.metadata_of({**info, "file": known or "<bytes>"}, resource_name=name), how
    layout = oa2.detect(path)
    assert metadata["Content-Type"] == f"{layout.mime_type}; layout={layout.layout}"
    assert metadata.get("dc:title", "") == manifest[sound]["title"]
    assert (metadata["oa2:paper:name"], metadata["oa2:complete"]) == (manifest[sound]["paper"], "true")
    assert all(isinstance(value, str) and value for value in metadata.values())


def cut(tmp_path: Path, sample: str, length: int) -> Path:
    path = tmp_path / f"cut-{length}-{sample}"
    path.write_bytes((SAMPLES / sample).read_bytes()[:length])
    return path


@pytest.mark.parametrize("make, salvage, error_type", [
    (lambda tmp: SAMPLES / "sample.tokens", True, oa2.NotOasysError),
    (lambda tmp: cut(tmp, "long.oa2", 6000), False, oa2.DamagedDocumentError),
    # A str is a path, even one that looks like a URL: nothing is fetched.
    (lambda tmp: "http://127.0.0.1:9/letter.oa2", False, FileNotFoundError),
    (lambda tmp: (SAMPLES / "sample.oa2").as_uri(), False, FileNotFoundError),
])
def test_extract_raises_as_open_does(tmp_path, make, salvage, error_type):
    with pytest.raises(error_type):
        oa2.extract(make(tmp_path), salvage=salvage)


@pytest.mark.parametrize("sample, length", [("long.oa2", 6000), ("sample.oa2", 100), ("sample-compound.oa2", 4000)])
def test_extract_with_salvage_gives_the_text_before_the_damage(tmp_path, sample, length):
    path = cut(tmp_path, sample, length)
    extracted = oa2.extract(path, salvage=True)
    assert extracted["content"].encode() == run_tool("text", "--salvage", path, check_status=1).stdout
    info = json.loads(run_tool("info", "--json", path, check_status=1).stdout)
    metadata = extracted["metadata"]
    assert metadata["oa2:complete"] == "false"
    # Where the damage lies, when the reading could tell.
    damage = {f"oa2:damage:{key}": str(value) for key, value in info.get("damage", {}).items()}
    assert damage.items() <= metadata.items() and ("damage" in info) == (sample != "sample-compound.oa2")


# --- Pickling -------------------------------------------------------------------------------


def opened_damaged(path: Path, **options) -> oa2.Document:
    with pytest.raises(oa2.DamagedDocumentError) as caught:
        oa2.open(path, **options)
    return caught.value.document


PICKLED = [
    ("path", lambda path: oa2.open(path)),
    ("bytes with a name", lambda path: oa2.open(path.read_bytes(), name="given.oa2")),
    ("nameless bytes", lambda path: oa2.open(bytearray(path.read_bytes()))),
    ("file object", lambda path: oa2.open(open_file(path))),
    ("damaged part-way", lambda path: opened_damaged(cut(path.parent, "long.oa2", 6000))),
    ("salvaged", lambda path: opened_damaged(cut(path.parent, "long.oa2", 9001), salvage=True)),
]


@pytest.mark.parametrize("how, make", PICKLED, ids=[case[0] for case in PICKLED])
def test_a_pickled_document_reads_again_from_its_bytes(tmp_path, how, make):
    path = tmp_path / "letter.oa2"
    shutil.copy(SAMPLES / "sample-compound.oa2", path)
    document = make(path)
    copied = copy_module.deepcopy(document)
    data = pickle.dumps(document)
    # The bytes travel: the file is not needed to load it.
    path.unlink()
    for copy in (pickle.loads(data), copied):
        assert type(copy) is oa2.Document
        assert (copy.name, copy.path, copy.complete, copy.salvaged) == \
               (document.name, document.path, document.complete, document.salvaged)
        assert (copy.summary, copy.metadata, copy.tokens) == (document.summary, document.metadata, document.tokens)
        assert copy.text == document.text


def test_a_document_whose_file_changed_is_not_pickled(tmp_path):
    path = tmp_path / "letter.oa2"
    shutil.copy(SAMPLES / "sample.oa2", path)
    document = oa2.open(path)
    path.write_bytes((SAMPLES / "long.oa2").read_bytes())
    with pytest.raises(pickle.PicklingError, match="changed since it was read"):
        pickle.dumps(document)


# --- Records ------------------------------------------------------------------------------------


def test_iter_documents_yields_a_record_per_file_in_walk_order(kinds):
    folder, manifest = kinds
    records = list(oa2.iter_documents([folder], to=("text", "json")))
    assert [Path(r["path"]).name for r in records] == sorted(manifest)
    for record in records:
        name = Path(record["path"]).name
        expect = manifest[name]["expect"]
        assert record["reason"] == (None if expect == "ok" else expect), name
        try:
            document = oa2.open(record["path"])
        except oa2.Error as error:
            document = error.document
            assert record["detail"] == error.detail, name
        if document is None:
            assert record["summary"] is record["metadata"] is record["text"] is None, name
            continue
        assert record["complete"] == (expect == "ok"), name
        assert (record["text"], record["json"]) == (document.text, document.json()), name
        assert (record["summary"], record["metadata"]) == (document.summary, document.metadata), name


def test_iter_documents_keeps_argument_order_and_failures(kinds, tmp_path):
    folder, _ = kinds
    arguments = [folder / "styled.oa2", tmp_path / "missing.oa2", folder / "letter-plain.oa2"]
    records = list(oa2.iter_documents(arguments))
    assert [r["path"] for r in records] == [str(a) for a in arguments]
    assert [r["reason"] for r in records] == [None, "io-error", None]
    assert records[1]["detail"] and records[1]["text"] is None
    with pytest.raises(NotImplementedError, match="docx"):
        oa2.iter_documents([folder], to=("text", "docx"))
