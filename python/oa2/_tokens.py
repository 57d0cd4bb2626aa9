# SPDX-License-Identifier: Apache-2.0
"""The reader's output tokens as typed, immutable objects.

A document is a stream of tokens: four set-up tokens (:class:`CharacterSet`,
:class:`SetupFlag`, :class:`FontSize`, :class:`PageLayout`), then the text as
:class:`TextRun` tokens with paragraph, line and formatting tokens between
them. Every token knows its ``offset`` in the reader's output. The host
decodes them strictly, so every value here lies in its range.
"""

from __future__ import annotations

from dataclasses import dataclass

from . import _oa2


@dataclass(frozen=True)
class Token:
    """One output token."""

    #: Where the token begins in the reader's whole output, in bytes.
    offset: int

    @property
    def kind(self) -> str:
        """The token's name, as ``oa2 dump`` prints it: ``"TextRun"``, ..."""
        return type(self).__name__


@dataclass(frozen=True)
class TextRun(Token):
    """Up to 128 UTF-16 units of text. A surrogate pair may be cut between two
    runs, so ``text`` may end or begin with a lone surrogate; the runs of
    :attr:`oa2.Document.paragraphs` have them joined."""

    text: str


@dataclass(frozen=True)
class ParagraphStart(Token):
    """Opens the text of every fill call and follows every paragraph end, so
    it may fall inside a paragraph: only :class:`ParagraphEnd` ends one."""


@dataclass(frozen=True)
class ParagraphEnd(Token):
    """Ends a paragraph."""


@dataclass(frozen=True)
class LineBreak(Token):
    """A line break inside a paragraph."""


@dataclass(frozen=True)
class CharAttribute(Token):
    """Switches one character attribute on or off: bit 1, 2, 4 or 8, with
    0x8000 for on."""

    value: int

    #: The flag that marks an attribute switched on.
    ON = _oa2.ATTRIBUTE_ON

    @property
    def bit(self) -> int:
        """The attribute: 1, 2, 4 or 8."""
        return self.value & ~self.ON

    @property
    def on(self) -> bool:
        return bool(self.value & self.ON)


@dataclass(frozen=True)
class FontSize(Token):
    """The font size from here on, in points; the one of the set-up is the
    document's default."""

    points: int


@dataclass(frozen=True)
class PageLayout(Token):
    """The page set-up, in twips (57 to the millimetre)."""

    width: int
    height: int
    position1: int
    position2: int
    position3: int  # may lie before position 1, so it may be negative


@dataclass(frozen=True)
class SetupFlag(Token):
    """The set-up flag, 0 or 1."""

    value: int


@dataclass(frozen=True)
class TextColour(Token):
    """The text colour from here on, as the reader writes it: 0x00BBGGRR."""

    value: int

    @property
    def rgb(self) -> int:
        """The colour as 0xRRGGBB."""
        return (self.value & 0xFF) << 16 | (self.value & 0xFF00) | (self.value >> 16 & 0xFF)


@dataclass(frozen=True)
class Shading(Token):
    """Shading from here on: the reader's reference to a shading record, 0
    for off."""

    reference: int


@dataclass(frozen=True)
class CharacterSet(Token):
    """The document's character set number."""

    value: int


#: Every token class by its name.
TOKEN_CLASSES: dict[str, type] = {
    cls.__name__: cls
    for cls in (TextRun, ParagraphStart, ParagraphEnd, LineBreak, CharAttribute, FontSize, PageLayout, SetupFlag,
                TextColour, Shading, CharacterSet)
}


def from_rows(rows) -> list[Token]:
    """Tokens from the native module's (kind, offset, values...) rows."""
    classes = TOKEN_CLASSES
    return [classes[row[0]](*row[1:]) for row in rows]
