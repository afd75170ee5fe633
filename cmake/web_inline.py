"""The self-contained page: a page of tf_web_page with its program's script,
its WebAssembly code (base64, read back by the page's own loader) and its
icon inlined, so that it runs opened straight from its file, where a browser
lets a page fetch nothing beside it.

  web_inline.py PAGE.html SCRIPT.js CODE.wasm ICON.png OUT.html
"""

import base64
import re
import sys


def main(page, script, code, icon, out):
    with open(page, encoding="utf-8") as file:
        html = file.read()
    with open(script, encoding="utf-8") as file:
        js = file.read()
    with open(code, "rb") as file:
        wasm = base64.b64encode(file.read()).decode("ascii")
    with open(icon, "rb") as file:
        png = base64.b64encode(file.read()).decode("ascii")

    # inside a script element, "</script" would end it early
    js = re.sub(r"</(script)", r"<\\/\1", js, flags=re.IGNORECASE)
    icon_link = re.compile(r'(<link rel="icon" type="image/png" href=")[^"]*(")')
    loader = re.compile(r'<script src="[^"]*"[^>]*></script>')
    if len(icon_link.findall(html)) != 1 or len(loader.findall(html)) != 1:
        sys.exit("web_inline.py: %s has not one icon link and one program script" % page)
    html = icon_link.sub(lambda m: m.group(1) + "data:image/png;base64," + png + m.group(2), html)
    inlined = ('<script id="program-code" type="application/octet-stream">\n' + wasm + "\n</script>\n"
               "<script>\n" + js + "\n</script>")
    html = loader.sub(lambda m: inlined, html)
    # the page's loader then reads the code from the page, not beside it
    flag = "var PROGRAM_INLINED = false;"
    if html.count(flag) != 1:
        sys.exit("web_inline.py: %s does not say once whether its program is inlined" % page)
    html = html.replace(flag, "var PROGRAM_INLINED = true;")
    with open(out, "w", encoding="utf-8") as file:
        file.write(html)


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
