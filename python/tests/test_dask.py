"""zeb.dask on a distributed LocalCluster of worker processes (loopback
only): the same rows as Grouper.group_frame of the whole frame, with the
key read by each worker from its own setting, and after a worker is killed."""

import os
import pickle
import signal
import sys
import time

import cloudpickle
import dask
import dask.dataframe as dd
import pandas as pd
import pytest

import zeb.dask
from conftest import BUILD_DIR, SAMPLE_DIR, TEST_KEY, encipher_tables, read_text_csv

distributed = pytest.importorskip("distributed")

# The workers cannot import this test module; its functions travel by value.
cloudpickle.register_pickle_by_value(sys.modules[__name__])


@pytest.fixture(scope="module")
def test_tables(tmp_path_factory):
    """The sample tables enciphered with the test key, which only the workers are told of."""
    return encipher_tables(SAMPLE_DIR, tmp_path_factory.mktemp("tables"), TEST_KEY)


@pytest.fixture(scope="module")
def client(test_tables):
    cluster = distributed.LocalCluster(
        n_workers=3, threads_per_worker=1, processes=True, host="127.0.0.1", dashboard_address="127.0.0.1:0",
        env={"ZEB_TABLE_KEY_FILE": str(TEST_KEY), "PYTHONPATH": str(BUILD_DIR / "python")})
    client = distributed.Client(cluster)
    yield client
    client.close()
    cluster.close()


@pytest.fixture(scope="module")
def episodes():
    return read_text_csv(SAMPLE_DIR / "spells.csv")


@pytest.fixture(scope="module")
def expected(grouper, episodes):
    return grouper.group_frame(episodes)


def _splits_a_spell(ddf):
    edges = [zeb.dask._spell_edges(part, "APC", False, None, None)
             for part in dask.compute(*ddf["SpellId"].to_delayed())]
    return any(zeb.dask._mend_plan(edges)[0])


def _edges(*ids):
    """Partition edges from each partition's SpellIds, as the splitter sees them."""
    edges = []
    for part in ids:
        run = next((i for i, v in enumerate(part) if v != part[0]), len(part)) if part else 0
        edges.append((len(part), part[0] if part else "", bool(part and part[0]), run,
                      part[-1] if part else "", bool(part and part[-1])))
    return edges


@pytest.mark.parametrize("partitions,drop,take", [
    ([["a", "b"], ["c"]], [0, 0], [[], []]),
    ([["a", "b"], ["b", "b", "c"]], [0, 2], [[(1, 2)], []]),
    ([["a", "b"], ["b"], ["b", "c"], ["c"]], [0, 1, 1, 1], [[(1, 1), (2, 1)], [], [(3, 1)], []]),
    ([["a", "b"], [], ["b", "c"]], [0, 0, 1], [[(2, 1)], [], []]),
    ([["a", ""], ["", "c"]], [0, 0], [[], []]),
])
def test_rows_of_a_spell_go_where_it_starts(partitions, drop, take):
    assert zeb.dask._mend_plan(_edges(*partitions)) == (drop, take)


@pytest.mark.parametrize("case,options", [
    ("from_pandas", {}),
    ("read_csv", {}),
    ("read_csv", {"as_written": True, "keep": ["Age", "SEX"]}),
    ("upper_case", {}),  # SPELLID is the SpellId column the spells are mended by
])
def test_cluster_gives_the_rows_of_the_whole_frame(client, grouper, test_tables, episodes, case, options):
    if case == "read_csv":
        ddf = dd.read_csv(SAMPLE_DIR / "spells.csv", blocksize=40_000, dtype=str, keep_default_na=False)
    else:
        ddf = dd.from_pandas(episodes, npartitions=7)
    assert ddf.npartitions > 3 and _splits_a_spell(ddf)
    if case == "upper_case":
        ddf = ddf.rename(columns=str.upper)
    grouped = zeb.dask.group_frame(ddf, mode="APC", tables=test_tables, **options).compute()
    if case == "read_csv":  # each partition of a CSV file has an index of its own
        grouped = grouped.reset_index(drop=True)
    pd.testing.assert_frame_equal(grouped, grouper.group_frame(episodes, **options))


def test_the_key_stays_on_the_workers(client, test_tables, episodes):
    assert "ZEB_TABLE_KEY" not in os.environ
    result = zeb.dask.group_frame(dd.from_pandas(episodes, npartitions=4), tables=test_tables)
    graph = cloudpickle.dumps(dict(result.__dask_graph__()), protocol=pickle.HIGHEST_PROTOCOL)
    assert TEST_KEY.read_bytes().strip() not in graph
    result.compute()
    # Each worker that grouped prepared once and kept its Grouper.
    groupers = client.run(lambda: [id(g) for g in zeb.dask._worker_groupers.values()])
    result.compute()
    assert client.run(lambda: [id(g) for g in zeb.dask._worker_groupers.values()]) == groupers
    assert all(len(ids) <= 1 for ids in groupers.values()) and any(groupers.values())


def _wait_for(part, flag):
    deadline = time.monotonic() + 60
    while not os.path.exists(flag):
        if time.monotonic() > deadline:
            raise TimeoutError("the test never let the run go on")
        time.sleep(0.02)
    return part


def test_a_killed_worker_is_replaced_and_the_run_completes(client, test_tables, episodes, expected, tmp_path):
    flag = tmp_path / "go-on"
    grouped = zeb.dask.group_frame(dd.from_pandas(episodes, npartitions=12), tables=test_tables)
    held = grouped.map_partitions(_wait_for, str(flag), meta=grouped._meta)
    future = client.compute(held, optimize_graph=False)  # unfused: grouped partitions are kept

    # Once a worker holds grouped partitions (its one thread now waits), kill it.
    assert any("_group_partition" in str(key) for key in held.__dask_graph__())
    victim = None
    deadline = time.monotonic() + 60
    while victim is None and time.monotonic() < deadline:
        for key, workers in client.who_has().items():
            if "_group_partition" in str(key) and workers:
                victim = workers[0]
                break
        time.sleep(0.02)
    assert victim is not None, "no partition was grouped"
    pids = client.run(os.getpid)
    os.kill(pids[victim], signal.SIGKILL)
    flag.touch()
    result = future.result(timeout=120)
    pd.testing.assert_frame_equal(result, expected)
    deadline = time.monotonic() + 60
    while len(client.scheduler_info()["workers"]) < 3 and time.monotonic() < deadline:
        time.sleep(0.05)
    assert pids[victim] not in client.run(os.getpid).values()
    assert len(client.scheduler_info()["workers"]) == 3


@pytest.mark.parametrize("options,error", [({"mode": None}, TypeError), ({"threads": 0}, ValueError)])
def test_options_are_refused_before_any_task(episodes, options, error):
    with pytest.raises(error, match="mode is the name|threads must be"):
        zeb.dask.group_frame(dd.from_pandas(episodes, npartitions=2, sort=False), **options)
