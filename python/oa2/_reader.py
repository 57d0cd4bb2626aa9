# SPDX-License-Identifier: Apache-2.0
"""Finding and loading the reader plug-in, once per process."""

from __future__ import annotations

import os
from typing import Optional

from . import _location, _oa2

#: Names a plug-in file to load instead of the one the package knows, as for
#: the ``oa2`` tool.
PATH_VARIABLE = "OA2_READER_LIBRARY"


def reader_path(path: Optional[os.PathLike | str] = None) -> str:
    """The plug-in file to load: *path* when given, else ``$OA2_READER_LIBRARY``
    when set, else the one this package was built or installed with."""
    if path is not None:
        return os.fspath(path)
    overridden = os.environ.get(PATH_VARIABLE)
    if overridden:
        return overridden
    if _location.READER_PATH:
        return _location.READER_PATH
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.normpath(os.path.join(here, _location.READER_RELATIVE_PATH))


def load(path: Optional[os.PathLike | str] = None) -> _oa2.Reader:
    """The loaded plug-in (see :func:`reader_path`); raises OSError when it
    cannot be loaded. A plug-in stays loaded for the life of the process."""
    return _oa2.load_reader(reader_path(path))
