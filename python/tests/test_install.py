"""pip installs the package without an index into a virtual environment
that sees Debian's pandas, and the installed package carries the plug-in,
the sample tables and the zeb program, which its console command zeb and
python -m zeb run."""

import os
import shutil
import subprocess
import sys

from conftest import BUILD_DIR, SAMPLE_DIR, SOURCE_DIR, run_zeb


def test_pip_installs_a_package_that_groups_on_its_own(tmp_path):
    # A copy of the package's directory, so that pip's build stays out of the tree;
    # the build reuses this build tree's targets.
    source = tmp_path / "python"
    shutil.copytree(SOURCE_DIR / "python", source, ignore=shutil.ignore_patterns("build", "*.egg-info", "tests"))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True, timeout=120)
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH",) and not k.startswith("ZEB_TABLE_KEY")}
    env.update(ZEB_SOURCE_DIR=str(SOURCE_DIR), ZEB_BUILD_DIR=str(BUILD_DIR))
    done = subprocess.run([str(venv / "bin" / "pip"), "install", "--no-index", "--no-build-isolation", str(source)],
                          capture_output=True, text=True, env=env, timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr

    check = (
        "import zeb, pandas as pd\n"
        "g = zeb.Grouper()\n"
        f"f = pd.read_csv({str(SAMPLE_DIR / 'nac.csv')!r}, dtype=str, keep_default_na=False)\n"
        "out = g.group_frame(f, mode='NAC')\n"
        "print(zeb.__file__)\n"
        "print(g.tables)\n"
        "print(len(out), out.Success.sum())\n")
    run = subprocess.run([str(venv / "bin" / "python"), "-c", check], capture_output=True, text=True,
                         env={k: v for k, v in env.items() if not k.startswith("ZEB_")}, cwd=tmp_path, timeout=120)
    assert run.returncode == 0, run.stderr
    module, tables, counts = run.stdout.splitlines()
    assert module.startswith(str(venv)) and tables.startswith(str(venv))
    assert not os.path.islink(os.path.join(os.path.dirname(module), "lib", "ProcessorZEB_2425_x64.so"))
    rows, grouped = map(int, counts.split())
    assert rows == 500 and grouped > 0

    # The console command and python -m zeb run the program the package carries, which finds
    # the plug-in and the sample tables beside itself: the same bytes as the build tree's zeb.
    program_env = {k: v for k, v in env.items() if not k.startswith("ZEB_")}
    for command in ([str(venv / "bin" / "zeb")], [str(venv / "bin" / "python"), "-m", "zeb"]):
        version = subprocess.run([*command, "--version"], capture_output=True, text=True, env=program_env,
                                 cwd=tmp_path, timeout=60)
        assert version.returncode == 0, version.stdout + version.stderr
        lines = version.stdout.splitlines()
        assert lines[0] == run_zeb("--version").splitlines()[0]
        assert lines[1].endswith(os.path.join(os.path.dirname(module), "lib", "ProcessorZEB_2425_x64.so"))
        assert lines[2] == f"package {lines[0]} (pip)", lines  # the package's version is zeb's
        group = [*command, "group", "-q", "--mode", "NAC", str(SAMPLE_DIR / "nac.csv"), "-o", "-"]
        grouped_here = subprocess.run(group, capture_output=True, text=True, env=program_env, cwd=tmp_path,
                                      timeout=60)
        assert grouped_here.returncode == 0, grouped_here.stderr
        assert grouped_here.stdout == run_zeb("group", "-q", "--mode", "NAC", str(SAMPLE_DIR / "nac.csv"), "-o", "-")
    # Its usage errors are the program's own, exit status included.
    wrong = subprocess.run([str(venv / "bin" / "zeb"), "group", "--bogus"], capture_output=True, text=True,
                           env=program_env, cwd=tmp_path, timeout=60)
    assert wrong.returncode == 2 and wrong.stderr.startswith("zeb group: unknown option --bogus"), wrong.stderr
