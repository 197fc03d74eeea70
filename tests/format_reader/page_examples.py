"""The worked examples' bytes as doc/format.md prints them, so that the
tests read the page itself and a page edit that changes an example's bytes
fails them.

Facts:
1. A section runs from its heading line to the next heading line; its
   examples are its indented code blocks, in order, each ended by a blank
   or unindented line.
2. A code line's bytes are its leading tokens of two upper-case hex digits;
   the first other token starts the line's comment.
"""

import re

_BYTE = re.compile(r"^[0-9A-F]{2}$")


def _line_bytes(line):
    out = bytearray()
    for token in line.split():
        if not _BYTE.match(token):
            break
        out.append(int(token, 16))
    return bytes(out)


def code_blocks(page, heading, lines=False):
    """The bytes of each code block of the section under `heading` (one
    bytes object per block, or with lines=True a list per line)."""
    text = page.split("\n")
    start = text.index(heading) + 1
    end = next((i for i in range(start, len(text)) if text[i].startswith("#")), len(text))
    blocks, current = [], None
    for line in text[start:end]:
        if line.startswith("    ") and line.strip():
            current = [] if current is None else current
            current.append(_line_bytes(line))
        elif current is not None:  # a blank or unindented line ends a block
            blocks.append(current)
            current = None
    if current is not None:
        blocks.append(current)
    return blocks if lines else [b"".join(block) for block in blocks]


def inline_hex(page, prefix):
    """The bytes of the inline code that follows `prefix` up to its backtick."""
    start = page.index(prefix) + len(prefix)
    return bytes(int(t, 16) for t in page[start:page.index("`", start)].split())
