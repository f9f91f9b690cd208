"""The command's --help and its usage lines, made from its man page at build
time, so that each option is described once:

    man_to_help.py marrowick.1 help_text.h

Knows the few requests the page uses: .SH, .TP, .PP, .br, .nf/.fi, .B,
.BR, .IR, .BI, .I, and the escapes \\f?, \\-, \\e and \\&.
"""
import re
import sys
import textwrap

WIDTH = 78


def plain(text):
    text = re.sub(r"\\f[BIRP]", "", text)
    return text.replace("\\-", "-").replace("\\e", "\\").replace("\\&", "")


def arguments(line):
    return [a[1:-1] if a.startswith('"') else a for a in re.findall(r'"[^"]*"|\S+', line)]


def request(line):
    """A line of the page as text: a request's words joined as roff shows
    them, or the line itself."""
    if line.startswith((".B ", ".I ")):
        return plain(" ".join(arguments(line[3:])))
    if line.startswith((".BR ", ".IR ", ".RB ", ".RI ", ".BI ", ".IB ")):
        return plain("".join(arguments(line[4:])))
    return plain(line)


def sections(page):
    """The page's sections: each heading with its lines."""
    found = []
    for line in page.splitlines():
        if line.startswith(".SH "):
            found.append((plain(line[4:].strip('"')), []))
        elif found:
            found[-1][1].append(line)
    return found


def paragraphs(lines):
    """A section's paragraphs: (tag, texts, filled)."""
    found, current, tagged = [], None, False
    for line in lines:
        if line in (".TP", ".PP", ".fi"):
            current, tagged = None, line == ".TP"
        elif line == ".nf":
            current = (None, [], False)
            found.append(current)
        elif tagged:
            current, tagged = (request(line), [], True), False
            found.append(current)
        else:
            if current is None:
                current = (None, [], True)
                found.append(current)
            current[1].append(request(line))
    return found


def forms(page):
    """The command's forms in the SYNOPSIS, one a line."""
    for heading, lines in sections(page):
        if heading == "SYNOPSIS":
            found, words = [], []
            for line in lines + [".br"]:
                if line == ".br":
                    found.append(re.sub(r"\s+", " ", " ".join(words)).strip())
                    words = []
                else:
                    words.append(request(line))
            return found
    raise SystemExit("the page has no SYNOPSIS")


def help_text(page):
    out = []
    for heading, lines in sections(page):
        out.append(heading)
        if heading == "SYNOPSIS":
            out += ["    " + form for form in forms(page)]
        for i, (tag, texts, filled) in enumerate(paragraphs(lines) if heading != "SYNOPSIS" else []):
            if not filled:
                out += ["    " + text for text in texts]
                continue
            if i > 0 and tag is None:
                out.append("")
            if tag is not None:
                out.append("    " + tag)
            indent = " " * (8 if tag is not None else 4)
            out += textwrap.wrap(" ".join(texts), WIDTH, initial_indent=indent, subsequent_indent=indent,
                                 break_on_hyphens=False, break_long_words=False)
        out.append("")
    return "\n".join(out[:-1]) + "\n"


def literal(text):
    return '"' + "".join(c if c.isascii() and c.isprintable() and c not in '"\\' else
                         {"\n": "\\n", '"': '\\"', "\\": "\\\\"}.get(c, c) for c in text) + '"'


def main(source, target):
    page = open(source, encoding="utf-8").read()
    header = ["// Made from tool/marrowick.1 at build time: edit that.", "#pragma once", "",
              "#include <string_view>", "", "namespace mw::tool {", "",
              "inline constexpr std::string_view kHelpText = " + literal(help_text(page)) + ";", "",
              "// The forms of the command, for --help and for every wrong command line.",
              "inline constexpr const char* kSynopsis[] = {"]
    header += ["    " + literal(line) + "," for line in forms(page)]
    header += ["};", "", "}  // namespace mw::tool", ""]
    text = "\n".join(header)
    try:
        if open(target, encoding="utf-8").read() == text:
            return
    except OSError:
        pass
    open(target, "w", encoding="utf-8").write(text)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
