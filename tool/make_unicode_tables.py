#!/usr/bin/env python3
"""Writes tool/unicode_tables.inc, the tables of tool/unicode_text.cpp, from
the Unicode data Python's unicodedata carries:

- kFoldings: full case folding (the C and F mappings), as str.casefold()
  has it, one row a character that folds to another text;
- kDecompositions: each character's canonical decomposition, one step
  (one or two characters);
- kClasses: each character's canonical combining class, where it is not 0;
- kCompositions: each pair that NFC composes, and what it composes to;
- kMarks: the ranges of characters that extend the grapheme before them
  (marks, Mn Mc Me, and the zero-width joiner and variation selectors).

    python3 tool/make_unicode_tables.py > tool/unicode_tables.inc
"""
import sys
import unicodedata

out = sys.stdout
out.write(f"// Made by tool/make_unicode_tables.py from Unicode {unicodedata.unidata_version}: do not edit.\n")


def characters():
    for code in range(0x110000):
        if not 0xD800 <= code <= 0xDFFF:
            yield code, chr(code)


out.write("constexpr Folding kFoldings[] = {\n")
for code, c in characters():
    folded = c.casefold()
    if folded != c:
        assert len(folded) <= 3
        units = [ord(x) for x in folded] + [0] * (3 - len(folded))
        out.write(f"    {{0x{code:05X}, {{0x{units[0]:05X}, 0x{units[1]:05X}, 0x{units[2]:05X}}}}},\n")
out.write("};\n")

out.write("constexpr Decomposition kDecompositions[] = {\n")
compositions = []
for code, c in characters():
    fields = unicodedata.decomposition(c).split()
    if not fields or fields[0].startswith("<"):
        continue
    parts = [int(f, 16) for f in fields]
    assert len(parts) <= 2
    out.write(f"    {{0x{code:05X}, {{0x{parts[0]:05X}, 0x{(parts + [0])[1]:05X}}}}},\n")
    # A primary composite: what NFC gives back for its decomposition.
    if len(parts) == 2 and unicodedata.normalize("NFC", c) == c and unicodedata.combining(chr(parts[0])) == 0:
        compositions.append((parts[0], parts[1], code))
out.write("};\n")

out.write("constexpr Class kClasses[] = {\n")
for code, c in characters():
    if unicodedata.combining(c):
        out.write(f"    {{0x{code:05X}, {unicodedata.combining(c)}}},\n")
out.write("};\n")

out.write("constexpr Composition kCompositions[] = {\n")
for first, second, code in sorted(compositions):
    out.write(f"    {{0x{first:05X}, 0x{second:05X}, 0x{code:05X}}},\n")
out.write("};\n")

out.write("constexpr Range kMarks[] = {\n")
start = None
for code in range(0x110001):
    c = chr(code) if code < 0x110000 and not 0xD800 <= code <= 0xDFFF else None
    mark = c is not None and (unicodedata.category(c) in ("Mn", "Mc", "Me") or code == 0x200D
                              or 0xFE00 <= code <= 0xFE0F or 0x1F3FB <= code <= 0x1F3FF
                              or 0xE0020 <= code <= 0xE007F)
    if mark and start is None:
        start = code
    elif not mark and start is not None:
        out.write(f"    {{0x{start:05X}, 0x{code - 1:05X}}},\n")
        start = None
out.write("};\n")
