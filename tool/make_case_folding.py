#!/usr/bin/env python3
"""Writes tool/case_folding_table.inc: Unicode's full case folding (the C and
F mappings), as Python's str.casefold() has it, one row a character that
folds to another text.

    python3 tool/make_case_folding.py > tool/case_folding_table.inc
"""
import sys
import unicodedata

rows = []
for code in range(0x110000):
    if 0xD800 <= code <= 0xDFFF:
        continue
    folded = chr(code).casefold()
    if folded != chr(code):
        assert len(folded) <= 3
        units = [ord(c) for c in folded] + [0] * (3 - len(folded))
        rows.append(f"    {{0x{code:05X}, {{0x{units[0]:05X}, 0x{units[1]:05X}, 0x{units[2]:05X}}}}},")
out = sys.stdout
out.write(f"// Made by tool/make_case_folding.py from Unicode {unicodedata.unidata_version}: do not edit.\n")
out.write("\n".join(rows) + "\n")
