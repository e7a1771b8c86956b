"""Group hospital activity records with the ZEB_2425 plug-in from Python.

``zeb.Grouper`` prepares the plug-in once per process (the bundled sample
tables and their key unless told otherwise) and groups one request, or a
whole pandas DataFrame of episode rows on every core, with exactly the
results of ``zeb group``. ``zeb.dask.group_frame`` groups a Dask DataFrame
on a ``distributed`` cluster. ``zeb.diff`` compares two grouped frames as
``zeb diff`` compares two outputs: the move tables and the changed records.

    >>> import pandas as pd, zeb
    >>> grouper = zeb.Grouper()
    >>> episodes = pd.read_csv("episodes.csv", dtype=str, keep_default_na=False)
    >>> grouped = grouper.group_frame(episodes, mode="APC")
"""

from ._diff import Diff, diff
from ._grouper import AlreadyPreparedError, Grouper, GroupingWarning, PrepareError

__all__ = ["AlreadyPreparedError", "Diff", "Grouper", "GroupingWarning", "PrepareError", "diff"]
