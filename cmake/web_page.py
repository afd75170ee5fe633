"""The page as served: a configured page (res/web/tangent-frames.html.in)
without its comments and indentation, which are for whoever reads the
source, not for the browser that downloads it. Only what cannot change the
page goes: HTML comments outside the scripts and styles, CSS comments, script
lines that are a // comment and nothing else, the spaces that start a line,
and blank lines. (The page's scripts hold no template literal, whose lines
would keep their spaces; the check below refuses one.)

  web_page.py PAGE.html.full OUT.html
"""

import re
import sys

BLOCK = re.compile(r"(<script\b[^>]*>)(.*?)(</script>)|(<style\b[^>]*>)(.*?)(</style>)", re.DOTALL | re.IGNORECASE)


def strip_lines(text, comment_line):
    kept = []
    for line in text.split("\n"):
        line = line.strip()
        if line and not (comment_line and line.startswith("//")):
            kept.append(line)
    return "\n".join(kept)


def enclose(start, text, end):
    return start + ("\n" + text + "\n" if text else "") + end


def main(page, out):
    with open(page, encoding="utf-8") as file:
        html = file.read()
    if "`" in html:
        sys.exit("web_page.py: %s holds a template literal, whose lines cannot lose their spaces" % page)
    parts, at = [], 0
    for block in BLOCK.finditer(html):
        outside = re.sub(r"<!--.*?-->", "", html[at:block.start()], flags=re.DOTALL)
        parts.append(strip_lines(outside, False))
        if block.group(1):
            parts.append(enclose(block.group(1), strip_lines(block.group(2), True), block.group(3)))
        else:
            css = re.sub(r"/\*.*?\*/", "", block.group(5), flags=re.DOTALL)
            parts.append(enclose(block.group(4), strip_lines(css, False), block.group(6)))
        at = block.end()
    parts.append(strip_lines(re.sub(r"<!--.*?-->", "", html[at:], flags=re.DOTALL), False))
    with open(out, "w", encoding="utf-8") as file:
        file.write("\n".join(part for part in parts if part) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
