#!/usr/bin/env python3
"""Splits a target's sources into unity batches in which no two files define the same file-local
name: unity_groups.py BATCH_SIZE FILE... prints one "FILE|GROUP" line per file.

Sources keep helpers in anonymous namespaces and static functions, and two files may well use the
same short name for different things. Compiled as one, they would clash, so each file goes into
the first batch that has room and none of its file-local names."""
import re
import sys

OPENS_ANONYMOUS = re.compile(r"^namespace\s*\{")
CLOSES_NAMESPACE = re.compile(r"^\}\s*//\s*namespace\b")
DEFINITIONS = [
    re.compile(r"^#\s*define\s+(\w+)"),
    re.compile(r"^static\s+(?:inline\s+)?(?:constexpr\s+|const\s+)*[\w:<>,\s\*&]+?\b(\w+)\s*[\(=\[{;]"),
    re.compile(r"^(?:template\s*<.*>\s*)?(?:struct|class|enum class|enum|union)\s+(\w+)"),
]
ANONYMOUS_DEFINITIONS = [
    re.compile(r"^using\s+(\w+)\s*="),
    re.compile(r"^(?:inline\s+)?(?:constexpr\s+|const\s+|constinit\s+)+[\w:<>,\s\*&]+?\b(\w+)\s*[=\{\[;]"),
    re.compile(r"^(?:template\s*<.*>\s*)?[A-Za-z_][\w:<>,\s\*&]*?[\s\*&>](\w+)\s*\("),
    re.compile(r"^[A-Za-z_][\w:<>,\s\*&]*?\s(\w+)\s*(?:=|\{|;)"),
]
KEYWORDS = {"if", "for", "while", "switch", "return", "namespace", "operator", "else", "case"}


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
            patterns = DEFINITIONS + (ANONYMOUS_DEFINITIONS if anonymous_depth else [])
            for pattern in patterns:
                match = pattern.match(line)
                if match and match.group(1) not in KEYWORDS:
                    names.add(match.group(1))
                    break
    return names


def main():
    batch_size = int(sys.argv[1])
    groups = []  # (names, count)
    for path in sys.argv[2:]:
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
