# SPDX-License-Identifier: Apache-2.0
"""A document as paragraphs of styled runs: the host library's document
model (output/DocumentModel.h), the one its HTML, JSON and pandoc writers
render.

Attributes, colour, font size and shading are states: each holds from the
token that sets it until the next one changes it, across paragraph ends.
Neighbouring text of one style is one run, however the reader split it; a
line break inside a paragraph is a :class:`Break`.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Optional, Union

from . import _oa2

#: Twips to the millimetre, as the format counts them.
TWIPS_PER_MM = float(_oa2.PAGE_UNITS_PER_MILLIMETRE)

#: The host's names of the attribute bits, outermost first:
#: ``{1: "italic", 2: "bold", 4: "underline", 8: "strikeout"}``.
ATTRIBUTE_NAMES: dict[int, str] = dict(_oa2.attribute_looks())
_SHADING_NAMES: dict[int, str] = _oa2.shading_looks()


def _rgb(bgr: Optional[int]) -> Optional[int]:
    if bgr is None:
        return None
    return (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF)


@dataclass(frozen=True)
class Page:
    """The page set-up of a document."""

    width: int  # twips
    height: int
    positions: tuple[int, int, int]  # the three page positions, twips
    paper: str  # "A4", "JIS B4", ..., or "custom"
    orientation: str  # "portrait" or "landscape"

    @property
    def width_mm(self) -> float:
        return self.width / TWIPS_PER_MM

    @property
    def height_mm(self) -> float:
        return self.height / TWIPS_PER_MM


@dataclass(frozen=True)
class ShadingPattern:
    """A shading record the host received for a Shading token."""

    pattern: int  # the host's pattern number
    level: int  # 100 for the fallback pattern 0
    foreground: int  # 0xRRGGBB
    background: int  # 0xRRGGBB

    @property
    def name(self) -> str:
        """How the host shows the pattern: "solid", "5% tone", ..."""
        return _SHADING_NAMES.get(self.pattern, _SHADING_NAMES[0])


def shading_pattern(row) -> ShadingPattern:
    pattern, level, foreground, background = row
    return ShadingPattern(pattern, level, _rgb(foreground), _rgb(background))


@dataclass(frozen=True)
class Run:
    """Text in one style."""

    #: Never empty; U+0000 is dropped, a line end in the text is a line
    #: break, other control characters but tab and an unpaired surrogate
    #: are U+FFFD.
    text: str
    #: The attributes switched on, by the host's names: "italic", "bold",
    #: "underline", "strikeout".
    attributes: frozenset = frozenset()
    #: Points; None only when the document set no size at all.
    font_size: Optional[int] = None
    #: 0xRRGGBB, or None until the document sets a colour.
    colour: Optional[int] = None
    #: The shading behind the text, or None.
    shading: Optional[ShadingPattern] = None

    @property
    def bold(self) -> bool:
        return "bold" in self.attributes

    @property
    def italic(self) -> bool:
        return "italic" in self.attributes

    @property
    def underline(self) -> bool:
        return "underline" in self.attributes

    @property
    def strikeout(self) -> bool:
        return "strikeout" in self.attributes


@dataclass(frozen=True)
class Break:
    """A line break inside a paragraph."""

    text = "\n"


@dataclass(frozen=True)
class Paragraph:
    """The runs and line breaks up to a paragraph end."""

    content: tuple[Union[Run, Break], ...]

    @property
    def runs(self) -> list[Run]:
        """The runs, without the line breaks."""
        return [item for item in self.content if isinstance(item, Run)]

    @property
    def text(self) -> str:
        """The paragraph's text, a line break as "\\n"."""
        return "".join(item.text for item in self.content)


def paragraphs_of(rows, shadings: list[ShadingPattern]) -> list[Paragraph]:
    """Paragraphs from the native module's model rows."""
    names = ATTRIBUTE_NAMES
    styles: dict = {}

    def item(row):
        kind, text, bits, colour, size, reference = row
        if kind == "break":
            return Break()
        key = (bits, colour, size, reference)
        style = styles.get(key)
        if style is None:
            style = styles[key] = (frozenset(name for bit, name in names.items() if bits & bit), size, _rgb(colour),
                                   shadings[reference - 1] if 0 < reference <= len(shadings) else None)
        return Run(text, *style)

    return [Paragraph(tuple(item(row) for row in runs)) for runs in rows]
