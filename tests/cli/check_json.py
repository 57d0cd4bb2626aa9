#!/usr/bin/env python3
"""Every bundled document's `oa2 json`, `oa2 json --tokens` and
`oa2 info --json` against the schemas as installed, each read on its own
(they must need no other file), with members in the schema's order, and
against the tool's other views of the same document: the paragraphs give
`oa2 text`, the counts and the set-up are those of `oa2 info --json`, and the
token list holds the same text and shadings as the model. Damaged documents,
standard input and a compound document named .oa3 too. The examples of
docs/json.md must be valid.

    check_json.py [--require] OA2 SAMPLES_DIR DOCS_DIR SCHEMA_DIR

Without python3-jsonschema it exits 77 (skipped), or 1 with --require.
"""
import json
import pathlib
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:
    jsonschema = None

SKIPPED = 77


def run(tool, *args):
    done = subprocess.run([tool, *args], capture_output=True, check=False)
    if done.returncode != 0:
        raise AssertionError(f"oa2 {' '.join(args)}: status {done.returncode}: {done.stderr.decode()}")
    return done.stdout.decode("utf-8")


def ordered(text):
    """The JSON value, each object as a list of (key, value) pairs in order."""
    return json.loads(text, object_pairs_hook=lambda pairs: pairs)


def key_orders(value, schema_required, path, problems):
    """Checks that every object with a required list in the schema has its
    members in that order."""
    if isinstance(value, list) and value and isinstance(value[0], tuple):
        keys = [key for key, _ in value]
        expected = schema_required.get(path)
        if expected and [key for key in keys if key in expected] != [key for key in expected if key in keys]:
            problems.append(f"{path}: members {keys}, not in the order {expected}")
        for key, item in value:
            key_orders(item, schema_required, f"{path}.{key}", problems)
    elif isinstance(value, list):
        for item in value:
            key_orders(item, schema_required, f"{path}[]", problems)


SCHEMA_BASE = "https://schemas.oa2-reader.org/1/"
# The definitions every schema carries a copy of, which must not drift apart.
SHARED = {"mimeType", "info", "damage", "colour", "length"}


def references(value):
    if isinstance(value, dict):
        if isinstance(value.get("$ref"), str):
            yield value["$ref"]
        for item in value.values():
            yield from references(item)
    elif isinstance(value, list):
        for item in value:
            yield from references(item)


def validator(schemas, name, problems):
    """The schema file alone: its $id absolute and every $ref inside it."""
    path = schemas / name
    schema = json.loads(path.read_text())
    if schema.get("$id") != SCHEMA_BASE + name:
        problems.append(f"{name}: $id {schema.get('$id')!r}, not {SCHEMA_BASE + name!r}")
    for reference in references(schema):
        if not reference.startswith("#/$defs/") or reference[len("#/$defs/"):] not in schema["$defs"]:
            problems.append(f"{name}: $ref {reference!r} is not to a definition of its own")
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


def shared_definitions(validators):
    problems = []
    first = {}
    for checker in validators:
        for key, definition in checker.schema["$defs"].items():
            if key in SHARED and first.setdefault(key, (checker.schema["$id"], definition))[1] != definition:
                problems.append(f"{checker.schema['$id']}: $defs/{key} differs from {first[key][0]}'s")
    return problems


def schema_errors(schema, document, label):
    return [f"{label}: {'/'.join(map(str, error.absolute_path))}: {error.message}" for error in schema.iter_errors(document)]


def check_mime_types(documents, layout, mime_type, label):
    """The same type in every output, with the layout as its parameter."""
    problems = []
    for document in documents:
        if (document["layout"], document["mimeType"]) != (layout, f"{mime_type}; layout={layout}"):
            problems.append(f"{label}: {document['layout']} {document['mimeType']!r}, not {layout} {mime_type}")
    return problems


def check_named(tool, samples, schemas):
    """A compound document named .oa3 and both layouts on standard input
    (which has no name): every output valid and of the type its name gives."""
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        named = pathlib.Path(folder) / "named.OA3"
        named.write_bytes((samples / "sample-compound.oa2").read_bytes())
        rows = ((str(named), None, "compound", "application/vnd.fujitsu.oasys3"),
                ("-", samples / "sample-compound.oa2", "compound", "application/vnd.fujitsu.oasys2"),
                ("-", samples / "sample.oa2", "plain", "application/vnd.fujitsu.oasys2"))
        for operand, piped, layout, mime_type in rows:
            label = f"{operand} ({piped.name if piped else 'named'})"
            outputs = []
            for args, schema in ((["json"], schemas["model"]), (["json", "--tokens"], schemas["tokens"]),
                                 (["info", "--json"], schemas["info"])):
                done = subprocess.run([tool, *args, operand], input=piped.read_bytes() if piped else None,
                                      capture_output=True, check=False)
                if done.returncode != 0:
                    problems.append(f"{label}: oa2 {' '.join(args)}: status {done.returncode}")
                    continue
                outputs.append(json.loads(done.stdout))
                problems += schema_errors(schema, outputs[-1], f"{label}: oa2 {' '.join(args)}")
            problems += check_mime_types(outputs, layout, mime_type, label)
    return problems


def clean(text):
    """Text as the model's text runs keep it: without U+0000 and the line
    ends (which are line breaks), other control characters as U+FFFD."""
    def shown(c):
        if c in "\0\r\n":
            return ""
        return "\ufffd" if ord(c) < 0x20 and c != "\t" or 0x7F <= ord(c) <= 0x9F else c
    return "".join(shown(c) for c in text)


def model_text(model):
    lines = []
    for paragraph in model["paragraphs"]:
        line = "".join(run["text"] if run["type"] == "text" else "\n" for run in paragraph["runs"])
        lines.append(line + "\n")
    return "".join(lines)


def check_document(tool, path, schemas):
    models, tokens = schemas["model"], schemas["tokens"]
    problems = []
    name = str(path)
    model_json = run(tool, "json", name)
    tokens_json = run(tool, "json", "--tokens", name)
    info_json = run(tool, "info", "--json", name)
    model = json.loads(model_json)
    listed = json.loads(tokens_json)
    info = json.loads(info_json)
    for schema, document, command in ((models, model, "json"), (tokens, listed, "json --tokens"),
                                      (schemas["info"], info, "info --json")):
        problems += schema_errors(schema, document, f"oa2 {command}")
    problems += check_mime_types((model, listed, info), model["layout"], "application/vnd.fujitsu.oasys2", name)

    required = {
        "$": models.schema["required"],
        "$.page": models.schema["properties"]["page"]["oneOf"][1]["required"],
        "$.paragraphs[].runs[]": models.schema["$defs"]["text"]["required"],
    }
    key_orders(ordered(model_json), required, "$", problems)
    key_orders(ordered(tokens_json), {"$": tokens.schema["required"]}, "$", problems)
    info_required = {
        "$": schemas["info"].schema["required"],
        "$.paper": schemas["info"].schema["properties"]["paper"]["oneOf"][1]["required"],
    }
    key_orders(ordered(info_json), info_required, "$", problems)

    text = run(tool, "text", name)
    if model_text(model) != text:
        problems.append("the paragraphs do not give the text of `oa2 text`")

    if len(model["paragraphs"]) != info["paragraphs"]:
        problems.append(f"{len(model['paragraphs'])} paragraphs, `oa2 info` counts {info['paragraphs']}")
    runs = [r for p in model["paragraphs"] for r in p["runs"]]
    characters = sum(len(r["text"]) for r in runs if r["type"] == "text")
    breaks = sum(1 for r in runs if r["type"] == "lineBreak")
    if (characters, breaks) != (info["characters"], info["lineBreaks"]):
        problems.append(f"{characters} characters and {breaks} line breaks, `oa2 info` counts "
                        f"{info['characters']} and {info['lineBreaks']}")
    if model["info"] != info["summary"]:
        problems.append("the info texts differ from `oa2 info`'s summary")
    if model["page"]["widthTwips"] != info["paper"]["widthTwips"] or model["page"]["positions"] != info["positions"]:
        problems.append("the page differs from `oa2 info`'s")
    if model["defaultFontSize"] != info["defaultFontSize"]:
        problems.append("the default font size differs from `oa2 info`'s")

    token_text = clean("".join(token["text"] for token in listed["tokens"] if token["name"] == "TextRun"))
    run_text = "".join(r["text"] for p in model["paragraphs"] for r in p["runs"] if r["type"] == "text")
    if token_text != run_text:
        problems.append("the token list's text is not the model's")
    used = {r["shading"]["reference"]: r["shading"] for p in model["paragraphs"] for r in p["runs"]
            if r["type"] == "text" and r["shading"]}
    for reference, shading in used.items():
        if listed["shadings"][reference - 1] != shading:
            problems.append(f"shading {reference} differs between the model and the token list")
    if model["info"] != listed["info"] or model["complete"] is not True or listed["complete"] is not True:
        problems.append("the two outputs disagree on the info or completeness")
    return problems


def check_damaged(tool, samples, schemas):
    """A cut sample, salvaged and not: every output valid, incomplete, with
    the damage last; the salvaged paragraphs a beginning of the whole ones."""
    problems = []
    whole = json.loads(run(tool, "json", str(samples / "long.oa2")))
    with tempfile.TemporaryDirectory() as folder:
        cut = pathlib.Path(folder) / "cut.oa2"
        cut.write_bytes((samples / "long.oa2").read_bytes()[:6000])
        for args in (["json"], ["json", "--salvage"], ["json", "--tokens"], ["json", "--tokens", "--salvage"],
                     ["info", "--json"]):
            done = subprocess.run([tool, *args, str(cut)], capture_output=True, check=False)
            shown = " ".join(args)
            if done.returncode != 1:
                problems.append(f"cut: oa2 {shown}: status {done.returncode}")
                continue
            schema = schemas["tokens" if "--tokens" in args else "info" if "info" in args else "model"]
            document = json.loads(done.stdout)
            problems += schema_errors(schema, document, f"cut: oa2 {shown}")
            keys = list(document)
            if keys[-2:] != ["complete", "damage"] or document["complete"] is not False:
                problems.append(f"cut: oa2 {shown}: ends in {keys[-2:]}, not an incomplete document's damage")
            elif document["damage"]["kind"] != "truncated" or document["damage"]["offset"] != 6000:
                problems.append(f"cut: oa2 {shown}: damage {document['damage']}")
            if args == ["json", "--salvage"]:
                paragraphs = document["paragraphs"]
                if not paragraphs or paragraphs[:-1] != whole["paragraphs"][:len(paragraphs) - 1]:
                    problems.append("cut: the salvaged paragraphs are not the whole document's first ones")
    return problems


def check_cut_short(tool, samples, schemas):
    """Documents cut before their set-up, in either layout: the outputs that
    describe them are still valid, with no paper. (A compound file whose
    storage cannot be opened gets no `oa2 json` at all, only the failure
    line; `oa2 info --json` still describes it.)"""
    problems = []
    every = ((["info", "--json"], "info"), (["json"], "model"), (["json", "--tokens"], "tokens"))
    with tempfile.TemporaryDirectory() as folder:
        for sample, size, commands in (("sample.oa2", 100, every), ("long-compound.oa2", 3000, every[:1])):
            cut = pathlib.Path(folder) / f"short-{sample}"
            cut.write_bytes((samples / sample).read_bytes()[:size])
            for args, key in commands:
                done = subprocess.run([tool, *args, str(cut)], capture_output=True, check=False)
                label = f"{cut.name}: oa2 {' '.join(args)}"
                if done.returncode != 1:
                    problems.append(f"{label}: status {done.returncode}")
                    continue
                document = json.loads(done.stdout)
                problems += schema_errors(schemas[key], document, label)
                if document["complete"] is not False or (key == "info" and document["paper"] is not None):
                    problems.append(f"{label}: not an incomplete document without its set-up")
    return problems


def check_examples(docs, schemas):
    models, tokens = schemas["model"], schemas["tokens"]
    """The examples of json.md, the model first and the token list second."""
    blocks = (docs / "json.md").read_text().split("```json\n")[1:]
    examples = [json.loads(block.split("```")[0]) for block in blocks]
    problems = [] if len(examples) == 2 else [f"json.md: {len(examples)} examples, not 2"]
    for schema, example in zip((models, tokens), examples):
        problems += [f"json.md: {error.message}" for error in schema.iter_errors(example)]
    return problems


def main():
    args = sys.argv[1:]
    require = args[:1] == ["--require"]
    if require:
        args = args[1:]
    if jsonschema is None:
        print("no jsonschema: install Debian's python3-jsonschema")
        return 1 if require else SKIPPED
    tool, samples, docs, installed = args[0], pathlib.Path(args[1]), pathlib.Path(args[2]), pathlib.Path(args[3])
    examples = []
    schemas = {key: validator(installed, f"oa2-{name}.schema.json", examples)
               for key, name in (("model", "document"), ("tokens", "tokens"), ("info", "info"))}
    examples += shared_definitions(schemas.values())
    if examples:  # a schema that leans on another file cannot be used alone
        print("\n".join(examples))
        return 1
    examples += check_examples(docs, schemas) + check_damaged(tool, samples, schemas)
    examples += check_cut_short(tool, samples, schemas) + check_named(tool, samples, schemas)
    for problem in examples:
        print(problem)
    documents = sorted(samples.glob("*.oa2"))
    if len(documents) < 18:
        print(f"only {len(documents)} documents in {samples}")
        return 1
    failed = 0
    for path in documents:
        try:
            problems = check_document(tool, path, schemas)
        except AssertionError as error:
            problems = [str(error)]
        for problem in problems:
            print(f"{path.name}: {problem}")
        failed += bool(problems)
    print(f"{len(documents) - failed} of {len(documents)} documents as the schemas and the tool's other views say")
    return 1 if failed or examples else 0


if __name__ == "__main__":
    sys.exit(main())
