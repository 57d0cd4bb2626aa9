#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Every bundled document's `oa2 json` and `oa2 json --tokens` against the
schemas in docs/, with members in the schema's order, and against the tool's
other views of the same document: the paragraphs give `oa2 text`, the counts
and the set-up are those of `oa2 info --json`, and the token list holds the
same text and shadings as the model. The examples of docs/json.md must be
valid too.

    check_json.py [--require] OA2 SAMPLES_DIR DOCS_DIR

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


def validator(docs, name):
    schemas = {path.name: json.loads(path.read_text()) for path in docs.glob("*.schema.json")}
    schema = schemas[name]
    try:
        from referencing import Registry, Resource

        registry = Registry().with_resources((key, Resource.from_contents(value)) for key, value in schemas.items())
        return jsonschema.Draft202012Validator(schema, registry=registry)
    except ImportError:  # the jsonschema of Debian 12
        resolver = jsonschema.RefResolver.from_schema(schema, store=schemas)
        return jsonschema.Draft202012Validator(schema, resolver=resolver)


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


def check_document(tool, path, models, tokens):
    problems = []
    name = str(path)
    model_json = run(tool, "json", name)
    tokens_json = run(tool, "json", "--tokens", name)
    model = json.loads(model_json)
    listed = json.loads(tokens_json)
    for schema, document in ((models, model), (tokens, listed)):
        for error in schema.iter_errors(document):
            problems.append(f"{'/'.join(map(str, error.absolute_path))}: {error.message}")

    required = {
        "$": models.schema["required"],
        "$.page": models.schema["properties"]["page"]["oneOf"][1]["required"],
        "$.paragraphs[].runs[]": models.schema["$defs"]["text"]["required"],
    }
    key_orders(ordered(model_json), required, "$", problems)
    key_orders(ordered(tokens_json), {"$": tokens.schema["required"]}, "$", problems)

    text = run(tool, "text", name)
    if model_text(model) != text:
        problems.append("the paragraphs do not give the text of `oa2 text`")

    info = json.loads(run(tool, "info", "--json", name))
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


def check_damaged(tool, samples, models, tokens):
    """A cut sample, salvaged and not: both outputs valid, incomplete, with
    the damage last; the salvaged paragraphs a beginning of the whole ones."""
    problems = []
    whole = json.loads(run(tool, "json", str(samples / "long.oa2")))
    with tempfile.TemporaryDirectory() as folder:
        cut = pathlib.Path(folder) / "cut.oa2"
        cut.write_bytes((samples / "long.oa2").read_bytes()[:6000])
        for args in (["json"], ["json", "--salvage"], ["json", "--tokens"], ["json", "--tokens", "--salvage"]):
            done = subprocess.run([tool, *args, str(cut)], capture_output=True, check=False)
            shown = " ".join(args)
            if done.returncode != 1:
                problems.append(f"cut: oa2 {shown}: status {done.returncode}")
                continue
            schema = tokens if "--tokens" in args else models
            document = json.loads(done.stdout)
            problems += [f"cut: oa2 {shown}: {error.message}" for error in schema.iter_errors(document)]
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


def check_examples(docs, models, tokens):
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
    tool, samples, docs = args[0], pathlib.Path(args[1]), pathlib.Path(args[2])
    models = validator(docs, "oa2-document.schema.json")
    tokens = validator(docs, "oa2-tokens.schema.json")
    examples = check_examples(docs, models, tokens) + check_damaged(tool, samples, models, tokens)
    for problem in examples:
        print(problem)
    documents = sorted(samples.glob("*.oa2"))
    if len(documents) < 18:
        print(f"only {len(documents)} documents in {samples}")
        return 1
    failed = 0
    for path in documents:
        try:
            problems = check_document(tool, path, models, tokens)
        except AssertionError as error:
            problems = [str(error)]
        for problem in problems:
            print(f"{path.name}: {problem}")
        failed += bool(problems)
    print(f"{len(documents) - failed} of {len(documents)} documents as the schemas and the tool's other views say")
    return 1 if failed or examples else 0


if __name__ == "__main__":
    sys.exit(main())
