"""zeb.diff: what moved between two grouped frames, as ``zeb diff`` finds it."""

from __future__ import annotations

import json
from dataclasses import dataclass, field
from typing import Any, Dict

import pandas as pd

from . import _frame
from . import _zeb

# The columns a comparison reads; the others are not handed over.
_COMPARED = ("SpellId", "Id", "Spell.DominantNpoc", "Spell.DominantServiceLine", "DominantNpoc",
             "DominantServiceLine", "ServiceLine")


@dataclass
class Diff:
    """What ``zeb.diff`` found: ``zeb diff``'s outputs as Python values.

    records: the counts of records ``{"Unchanged", "Changed", "OnlyInOld", "OnlyInNew"}``.
    moves: per column compared (``"Spell.DominantNpoc"``, ``"Spell.DominantServiceLine"``,
        ``"DominantNpoc"``, ``"DominantServiceLine"``; NAC: the last two), a DataFrame of the
        moves with the columns ``Old``, ``New``, ``Count``, largest first (the spell's columns
        count spells, the episode's records): ``zeb diff --json``'s ``Transitions``.
    changed: the changed records as ``zeb diff -o MOVED.csv`` writes them, in the new frame's
        order: ``SpellId``, ``Id``, then ``Old.NAME`` and ``New.NAME`` for each value compared.
    summary: the whole ``zeb diff --json`` document, with the first records of each move
        (their ``Line`` is the row's position in its frame, from 0, as ``iloc`` counts).
    """

    records: Dict[str, int]
    moves: Dict[str, pd.DataFrame]
    changed: pd.DataFrame
    summary: Dict[str, Any] = field(repr=False)

    @property
    def same(self) -> bool:
        """True when no record changed and none is in one frame only (zeb diff's status 0)."""
        r = self.records
        return r["Changed"] == 0 and r["OnlyInOld"] == 0 and r["OnlyInNew"] == 0


def _forms(frame: pd.DataFrame) -> tuple:
    if not isinstance(frame, pd.DataFrame):
        raise TypeError(f"zeb.diff compares two DataFrames, not {type(frame).__name__}")
    header = [str(name) for name in frame.columns]
    forms = [_frame.column_form(frame.iloc[:, i]) if name in _COMPARED and name not in header[:i]
             else None for i, name in enumerate(header)]
    return header, len(frame), forms


def diff(old: pd.DataFrame, new: pd.DataFrame) -> Diff:
    """Compares two outputs of ``group_frame`` (or ``zeb group``'s CSV read with ``dtype=str,
    keep_default_na=False``), of one mode, record by record, joined on SpellId and episode Id,
    exactly as ``zeb diff OLD NEW`` compares two files (the same C++ code).

    A ValueError, with ``zeb diff``'s reason, for a frame that is not a grouped output and for
    frames of two modes.

    >>> moved = zeb.diff(last_year, this_year)
    >>> moved.moves["DominantServiceLine"].head()
    >>> moved.changed[moved.changed["Old.DominantNpoc"] != moved.changed["New.DominantNpoc"]]
    """
    old_header, old_rows, old_forms = _forms(old)
    new_header, new_rows, new_forms = _forms(new)
    document, header, columns = _zeb.diff_frames(old_header, old_rows, old_forms, new_header,
                                                 new_rows, new_forms)
    summary = json.loads(document)
    moves = {}
    for table in summary["Moves"]:
        transitions = table["Transitions"]
        moves[table["Column"]] = pd.DataFrame({
            "Old": pd.Series([t["Old"] for t in transitions], dtype=object),
            "New": pd.Series([t["New"] for t in transitions], dtype=object),
            "Count": pd.Series([t["Count"] for t in transitions], dtype="int64"),
        })
    changed = pd.DataFrame({name: pd.Series(column, dtype=object) for name, column in zip(header, columns)},
                           columns=header)
    return Diff(records=dict(summary["Records"]), moves=moves, changed=changed, summary=summary)
