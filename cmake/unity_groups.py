#!/usr/bin/env python3
"""Splits a target's sources into unity batches in which no two files define the same file-local
name: unity_groups.py BATCH_SIZE FILE... prints one "FILE|GROUP" line per file, the group "alone"
for a file compiled by itself.

Sources keep helpers in anonymous namespaces and static functions, and two files may well use the
same short name for different things. Compiled as one, they would clash, so each file goes into
the first batch that has room and none of its file-local names."""
import functools
import pathlib
import re
import sys

OPENS_ANONYMOUS = re.compile(r"^namespace\s*\{")
CLOSES_NAMESPACE = re.compile(r"^\}\s*//\s*namespace\b")
DEFINITIONS = [
    re.compile(r"^#\s*define\s+(\w+)"),
    re.compile(r"^static\s+(?:inline\s+)?(?:constexpr\s+|const\s+)*[\w:<>,\s\*&]+?\b(\w+)\s*[\(=\[{;]"),
    re.compile(r"^(?:template\s*<.*>\s*)?(?:struct|class|enum class|enum|union)\s+(\w+)"),
    re.compile(r"^using\s+(?:typename\s+)?[\w:]*::(\w+)\s*[;,]"),
    re.compile(r"^using\s+(\w+)\s*="),
]
ANONYMOUS_DEFINITIONS = [
    re.compile(r"^(?:inline\s+)?(?:constexpr\s+|const\s+|constinit\s+)+[\w:<>,\s\*&]+?\b(\w+)\s*[=\{\[;]"),
    re.compile(r"^(?:template\s*<.*>\s*)?[A-Za-z_][\w:<>,\s\*&]*?[\s\*&>](\w+)\s*\("),
    re.compile(r"^[A-Za-z_][\w:<>,\s\*&]*?\s(\w+)\s*(?:=|\{|;)"),
]
USING_ENUM = re.compile(r"^\s*using\s+enum\s+([\w:]+)\s*;")
ENUM_BODY = r"enum\s+class\s+{}\b[^{{;]*\{{([^}}]*)\}}"
SOURCE_ROOT = pathlib.Path(__file__).resolve().parent.parent
MAIN = re.compile(r"^int\s+main\s*\(")
KEYWORDS = {"if", "for", "while", "switch", "return", "namespace", "operator", "else", "case"}


@functools.cache
def headers_text():
    return "\n".join(header.read_text(encoding="utf-8", errors="replace")
                     for header in SOURCE_ROOT.glob("Tarnwick*/**/*.h"))


@functools.cache
def enumerators(enumeration):
    """The names `using enum` brings into scope, read from the enumeration in the headers."""
    match = re.search(ENUM_BODY.format(re.escape(enumeration.split("::")[-1])), headers_text())
    if not match:
        return frozenset()
    body = re.sub(r"//[^\n]*", "", match.group(1))
    return frozenset(re.findall(r"(?:^|,)\s*(\w+)", body))


def file_local_names(path):
    names = set()
    anonymous_depth = 0
    with open(path, encoding="utf-8", errors="replace") as source:
        for line in source:
            if OPENS_ANONYMOUS.match(line):
                anonymous_depth += 1
                continue
            if anonymous_depth and CLOSES_NAMESPACE.match(line):
                anonymous_depth -= 1
                continue
            using_enum = USING_ENUM.match(line)
            if using_enum:
                names |= enumerators(using_enum.group(1))
                continue
            patterns = DEFINITIONS + (ANONYMOUS_DEFINITIONS if anonymous_depth else [])
            for pattern in patterns:
                match = pattern.match(line)
                if match and match.group(1) not in KEYWORDS:
                    names.add(match.group(1))
                    break
    return names


def defines_main(path):
    with open(path, encoding="utf-8", errors="replace") as source:
        return any(MAIN.match(line) for line in source)


def main():
    batch_size = int(sys.argv[1])
    groups = []  # (names, count)
    for path in sys.argv[2:]:
        # A program's main stays alone: in a static library it must be pulled in only by itself,
        # and one main can serve several suites.
        if defines_main(path):
            print(f"{path}|alone")
            continue
        names = file_local_names(path)
        for index, (taken, count) in enumerate(groups):
            if count < batch_size and not (taken & names):
                taken |= names
                groups[index] = (taken, count + 1)
                break
        else:
            index = len(groups)
            groups.append((set(names), 1))
        print(f"{path}|{index}")


if __name__ == "__main__":
    main()
