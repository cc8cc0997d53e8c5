#!/usr/bin/env python3
"""The benchmarks, each measured side by side with its plain counterpart in
one run: install throughput, the upgrade against the first install, start-up with a
large program-files tree, and launch latency. Run through bench/run.sh, which builds first and gives a display.

  bench.py X64_BUILD WORKDIR [--rounds N] [--sizes 2000,5000,10000,20000] [--only install,upgrade,startup,launch]
           [--files 400] [--upgrade-files 4000]
"""
import argparse
import collections
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
JDK = os.environ.get("VELOX_JDK_DIR", "/usr/lib/jvm/java-17-openjdk-amd64")


class Unavailable(Exception):
    """A row that cannot be measured on this machine or with this build; its text says why."""


class Prefix:
    """A Wine prefix of the benchmarks' own, made fresh for each run."""

    def __init__(self, work):
        self.path = os.path.join(work, "wineprefix")
        self.work = work
        self.drive_c = os.path.join(self.path, "drive_c")
        for p in (self.path, self.path + "-home", self.path + "-drive-r"):
            shutil.rmtree(p, ignore_errors=True)
        self.run("cmd", "/c", "ver")

    def run(self, *args, env=None, timeout=None):
        """Runs a Windows program; its output goes through a file, never a pipe. A run
        past `timeout` seconds ends every process of the prefix and raises Unavailable."""
        out = os.path.join(self.work, "last.out")
        with open(out, "wb") as f:
            try:
                code = subprocess.call([os.path.join(ROOT, "cmake", "wine-run.sh"), self.path, *args],
                                       stdout=f, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env,
                                       timeout=timeout)
            except subprocess.TimeoutExpired:
                self.stop()
                raise Unavailable("did not end within %d s" % timeout)
        with open(out, "rb") as f:
            text = f.read().decode("latin-1").replace("\r", "")
        return code, text

    def stop(self):
        subprocess.call(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=self.path),
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


TRACE_CALL = re.compile(r"^([0-9a-f]{4}): ([a-z_0-9]+)\( (.*)$")
TRACE_REPLY = re.compile(r"^([0-9a-f]{4}): ([a-z_0-9]+)\(\) = \S+ (.*)$")


def count_requests(trace, image):
    """The wine-server requests in a trace (wineserver -d1) made by the processes whose
    program is `image`, by request name. A process is known by its program from the
    request that made it, or else from the first .exe it opens (a process that wine
    starts itself opens its own program first)."""
    thread_pid, pid_image, pending = {}, {}, {}
    counts = collections.Counter()
    with open(trace, errors="replace") as f:
        for text in f:
            m = TRACE_CALL.match(text)
            if m:
                thread, name, args = m.groups()
                pending[thread] = (name, args)
                pid = thread_pid.get(thread)
                if pid is None:
                    continue
                if pid not in pid_image and name == "create_file":
                    exe = re.search(r'name=L"([^"]*\.exe)"', args)
                    if exe:
                        pid_image[pid] = exe.group(1)
                if pid_image.get(pid, "").lower().endswith(image.lower()):
                    counts[name] += 1
                continue
            m = TRACE_REPLY.match(text)
            if not m:
                continue
            thread, name, result = m.groups()
            asked = pending.get(thread, ("", ""))[1]
            if name == "new_process":
                pid, program = re.search(r"pid=([0-9a-f]+)", result), re.search(r'imagepath=L"([^"]*)"', asked)
                if pid and program:
                    pid_image[pid.group(1)] = program.group(1)
            elif name == "init_first_thread":
                ids = re.search(r"pid=([0-9a-f]+), tid=([0-9a-f]+)", result)
                if ids:
                    thread_pid[ids.group(2)] = ids.group(1)
            elif name == "new_thread" and "process=ffffffff" in asked:
                tid = re.search(r"tid=([0-9a-f]+)", result)
                if tid and thread in thread_pid:
                    thread_pid[tid.group(1)] = thread_pid[thread]
    return counts


def traced_requests(prefix, image, *args):
    """Runs a Windows program once under a wine server that traces every request
    (the prefix's server is restarted for it) and counts the requests of `image`."""
    prefix.stop()
    trace = os.path.join(prefix.work, "trace.txt")
    env = dict(os.environ, WINEPREFIX=prefix.path, WINEDEBUG="-all")
    with open(trace, "wb") as f:
        server = subprocess.Popen(["wineserver", "-f", "-d1", "-p"], stdout=subprocess.DEVNULL, stderr=f,
                                  stdin=subprocess.DEVNULL, env=env)
    try:
        time.sleep(1)
        prefix.run("cmd", "/c", "ver")  # the system processes start outside the count
        code, text = prefix.run(*args)
    finally:
        prefix.stop()
        server.wait()
    counts = count_requests(trace, image)
    os.remove(trace)
    if code != 0 or not counts:
        raise RuntimeError("the traced run of %s failed or made no requests:\n%s" % (image, text))
    return counts


def traced_syscalls(prefix, *args):
    """The Linux system calls of one run of a Windows program, with every process it
    starts (strace -f -c), or None without strace. The prefix's server is started
    first, so that its own calls stay outside the count; most of what Wine does for
    a program (file names looked up, attributes read) never reaches the server."""
    if shutil.which("strace") is None:
        return None
    prefix.run("cmd", "/c", "ver")
    summary = os.path.join(prefix.work, "strace.txt")
    with open(os.path.join(prefix.work, "last.out"), "wb") as f:
        subprocess.call(["strace", "-f", "-c", "-o", summary, os.path.join(ROOT, "cmake", "wine-run.sh"), prefix.path,
                         *args], stdout=f, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    prefix.stop()
    with open(summary) as f:
        totals = [l.split() for l in f if l.rstrip().endswith(" total")]
    os.remove(summary)
    return int(totals[-1][3]) if totals else None


def busy():
    """What else uses the processors now (one second of top): the figures depend on it."""
    try:
        out = subprocess.run(["top", "-b", "-n", "2", "-d", "1", "-w", "200"], stdout=subprocess.PIPE).stdout.decode()
    except OSError:
        print("busy processes now: unknown (no top on this machine)")
        return
    last = out[out.rfind("PID"):].splitlines()[1:]
    top = []
    for row in last:
        cells = row.split()
        if len(cells) >= 12 and float(cells[8].replace(",", ".")) >= 5.0:
            top.append("%s %s%%" % (cells[11], cells[8]))
    print("busy processes now: %s" % (", ".join(top[:8]) or "none above 5% CPU"))


def win(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def number(pattern, text):
    m = re.search(pattern, text)
    if not m:
        raise RuntimeError("no match for %r in:\n%s" % (pattern, text))
    return float(m.group(1))


def median(values):
    return statistics.median(values)


def line(*cells):
    print("  " + "".join(cells))
    sys.stdout.flush()


def build_nsis(work, medium, name, bits):
    """Generates and builds the NSIS peer for a medium; its path, or Unavailable."""
    if shutil.which("makensis") is None:
        raise Unavailable("makensis is not installed (bench/run.sh installs Debian's nsis)")
    folder = os.path.join(work, "nsis")
    os.makedirs(folder, exist_ok=True)
    script = os.path.join(folder, name + ".nsi")
    subprocess.check_call([sys.executable, os.path.join(ROOT, "bench", "generate.py"), "nsis", medium, script,
                           str(bits)], stdout=subprocess.DEVNULL)
    built = subprocess.run(["makensis", "-V1", script], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if built.returncode != 0:
        raise Unavailable("makensis cannot build it: " + built.stdout.decode(errors="replace").strip()[-300:])
    return os.path.join(folder, name + ".exe")


class InstallRow:
    """One installer of the install benchmark. `measure(files)` installs the medium
    (400 files by default, or the one of a quarter of the files) once and gives its
    milliseconds; `traced(files)` gives the program's image name and the command
    whose requests are counted. `base` names the plain row it is compared with.
    `why` holds the reason when it cannot run."""

    def __init__(self, name, short, bits, base, measure, traced, why=None):
        self.name, self.short, self.bits, self.base = name, short, bits, base
        self.measure, self.traced = measure, traced
        self.why = why
        self.times = []
        self.requests = None  # (per added file, whole process per file)
        self.syscalls = None  # Linux system calls per added file


def bench_install(prefix, x64, rounds, i686=None, files_total=400):
    print("\n== Install throughput: setup.exe and NSIS against a plain CopyFileA loop over the same files")
    medium = os.path.join(prefix.work, "medium")
    many, fewer_files = files_total, files_total // 4
    added_files = many - fewer_files
    few = os.path.join(prefix.work, "medium-few")
    subprocess.check_call([sys.executable, os.path.join(ROOT, "bench", "generate.py"), "medium", medium, str(many),
                           "200", str(min(40, max(1, many // 10)))])
    # The same bytes in a quarter of the files: the difference gives the cost of an added file.
    subprocess.check_call([sys.executable, os.path.join(ROOT, "bench", "generate.py"), "medium", few, str(fewer_files),
                           "200", str(min(40, max(1, fewer_files // 10)))], stdout=subprocess.DEVNULL)
    # One file: what an install costs before its first file and after its last
    # (process start, script, checks, record, entry), which the added files do not.
    one = os.path.join(prefix.work, "medium-one")
    subprocess.check_call([sys.executable, os.path.join(ROOT, "bench", "generate.py"), "medium", one, "1", "1", "1"],
                          stdout=subprocess.DEVNULL)
    for m in (medium, few, one):
        shutil.copy(os.path.join(x64, "installer", "setup.exe"), m)
    sources = {many: medium, fewer_files: few, 1: one}
    tools = os.path.join(x64, "tests", "tools", "e2e-driver")
    driver = os.path.join(tools, "e2e-driver.exe")
    plains = {64: os.path.join(tools, "plain-copy.exe")}
    if i686:
        plains[32] = os.path.join(i686, "tests", "tools", "e2e-driver", "plain-copy.exe")
    target = os.path.join(prefix.drive_c, "VeloxBench")
    plain_target = os.path.join(prefix.drive_c, "PlainCopy")
    nsis_target = os.path.join(prefix.drive_c, "NsisBench")
    nsis_log = os.path.join(prefix.drive_c, "windows", "nsis-bench.log")

    def count_files(folder):
        return sum(len(names) for _, _, names in os.walk(folder))

    def fresh(folder):
        shutil.rmtree(folder, ignore_errors=True)

    def timed_process(program, *args, timeout=600):
        code, text = prefix.run(driver, "time-process", program, *args, timeout=timeout)
        if code != 0:
            raise Unavailable("did not start (driver exit code %d)" % code)
        return number(r"process-ms ([0-9.]+)", text), int(number(r"exit ([0-9]+)", text))

    def install_args(files):
        return driver, "install", win(os.path.join(sources[files], "setup.exe")), "Velox Bench Setup", "-", "--timing"

    def plain_args(bits, files):
        return plains[bits], win(os.path.join(sources[files], "files.txt")), win(sources[files]), "C:\\PlainCopy"

    def plain_loop(bits):
        def measure(files):
            fresh(plain_target)
            code, text = prefix.run(*plain_args(bits, files), timeout=600)
            if code != 0:
                raise Unavailable("plain-copy.exe failed (exit code %d): %s" % (code, text.strip()[:200]))
            return number(r"copy-ms ([0-9.]+)", text)
        return measure

    def plain_process(bits):
        def measure(files):
            fresh(plain_target)
            ms, code = timed_process(*plain_args(bits, files))
            if code != 0:
                raise Unavailable("plain-copy.exe ended with exit code %d" % code)
            return ms
        return measure

    def setup_dialog(files):
        fresh(target)
        code, text = prefix.run(*install_args(files), timeout=600)
        if code != 0:
            raise RuntimeError("the installer did not finish:\n" + text)
        if count_files(target) != files + 1:  # and desetup.inf
            raise RuntimeError("the installer left %d files, not %d" % (count_files(target), files + 1))
        return number(r"install-ms ([0-9.]+)", text)

    silent_args = ("/S", "/DIR=C:\\VeloxBench")

    def setup_silent(files, timeout=600):
        fresh(target)
        ms, code = timed_process(os.path.join(sources[files], "setup.exe"), *silent_args, timeout=timeout)
        if code == 87:
            raise Unavailable("this setup.exe does not accept /S (exit code 87)")
        if code != 0 or count_files(target) != files + 1:
            raise Unavailable("this setup.exe has no silent install: /S ended with exit code %d and %d files"
                              % (code, count_files(target)))
        return ms

    nsis_exes = {}

    def nsis(bits, silent):
        def measure(files):
            fresh(nsis_target)
            if os.path.exists(nsis_log):
                os.remove(nsis_log)
            args = (["/S"] if silent else []) + ["/D=C:\\NsisBench"]
            ms, code = timed_process(nsis_exes[bits, files], *args)
            if code != 0 or count_files(nsis_target) != files + 1:  # and uninstall.exe
                raise Unavailable("the NSIS installer ended with exit code %d and %d files"
                                  % (code, count_files(nsis_target)))
            return ms
        return measure

    def nsis_traced(bits, silent):
        def traced(files):
            fresh(nsis_target)
            return (os.path.basename(nsis_exes[bits, files]), driver, "time-process", nsis_exes[bits, files],
                    *((["/S"] if silent else []) + ["/D=C:\\NsisBench"]))
        return traced

    def plain_traced(bits):
        def traced(files):
            fresh(plain_target)
            return ("plain-copy.exe",) + plain_args(bits, files)
        return traced

    def setup_traced(silent):
        def traced(files):
            fresh(target)
            if silent:
                return ("setup.exe", driver, "time-process", os.path.join(sources[files], "setup.exe"), *silent_args)
            return ("setup.exe",) + install_args(files)
        return traced

    rows = []
    for bits in (64, 32):
        why = None
        if bits not in plains or not os.path.exists(plains[bits]):
            why = "no %d-bit build of plain-copy.exe (build/i686-tests)" % bits
        else:
            for files in (many, fewer_files, 1):
                try:
                    nsis_exes[bits, files] = build_nsis(prefix.work, sources[files], "nsis-%d-%d" % (bits, files),
                                                        bits)
                except Unavailable as e:
                    why = why or "NSIS: %s" % e
        loop = "plain %d" % bits
        whole = "plain process %d" % bits
        rows.append(InstallRow("plain copy: CopyFileA loop, inside its process", "plain loop", bits, loop, plain_loop(bits),
                               plain_traced(bits)))
        rows.append(InstallRow("plain copy: the whole process", "plain process", bits, whole, plain_process(bits), None))
        if bits == 64:
            rows.append(InstallRow("setup.exe through its dialog, OK to Finish", "setup dialog", bits, loop, setup_dialog,
                                   setup_traced(False)))
            rows.append(InstallRow("setup.exe /S, the whole process", "setup /S", bits, whole, setup_silent, setup_traced(True)))
        rows.append(InstallRow("NSIS /S /D=, the whole process", "NSIS /S", bits, whole, nsis(bits, True),
                               nsis_traced(bits, True), why if why and why.startswith("NSIS") else None))
        rows.append(InstallRow("NSIS with its progress page, the whole process", "NSIS page", bits, whole, nsis(bits, False),
                               nsis_traced(bits, False), why if why and why.startswith("NSIS") else None))
        if why and not why.startswith("NSIS"):
            for row in rows:
                if row.bits == bits:
                    row.why = why

    # 32-bit programs run under the classic 32-bit Wine under qemu-i386 (bench/run.sh
    # chooses it): one small copy tells that it runs here, or the 32-bit rows say why not.
    if 32 in plains and os.path.exists(plains[32]):
        probe = os.path.join(prefix.work, "probe.txt")
        with open(probe, "w", newline="\r\n") as f:
            f.write(open(os.path.join(medium, "files.txt")).readline())
        fresh(plain_target)
        code, text = prefix.run(plains[32], win(probe), win(medium), "C:\\PlainCopy", timeout=120)
        if code != 0:
            reason = ("the 32-bit Wine (qemu-i386, scripts/wine32-setup.sh) did not run a 32-bit program (%s)"
                      % (text.strip().splitlines() or ["exit code %d" % code])[0][:120])
            for row in rows:
                if row.bits == 32:
                    row.why = reason

    # One unmeasured pass of each, so that all read the medium from the cache; it
    # also finds a row that cannot run (setup.exe without /S may wait for a person:
    # it gets a minute).
    for row in rows:
        if row.why:
            continue
        try:
            if row.measure is setup_silent:
                setup_silent(many, timeout=60)
            else:
                row.measure(many)
        except Unavailable as e:
            row.why = str(e)
            if row.measure is setup_silent and "did not end" in row.why:
                row.why = "this setup.exe has no silent install: /S %s (it waits for a person)" % row.why
    live = [row for row in rows if not row.why]
    names = {row: "%s %d" % (row.short, row.bits) for row in rows}
    for r in range(1, rounds + 1):
        for row in live:
            row.times.append(row.measure(many))
        line("round %d: %s" % (r, ", ".join("%s %.0f ms" % (names[row], row.times[-1]) for row in live)))
    if live and all(row.times for row in live):
        # The install log's time stamps (whole seconds) show whether the cost per file
        # grows as the installation goes on.
        with open(os.path.join(prefix.drive_c, "windows", "velox-bench.log"), "rb") as f:
            stamps = [l.split(" ", 1)[0] for l in f.read().decode("latin-1").splitlines() if " Copying " in l]
        if len(stamps) >= many:
            def seconds(stamp):
                h, m, sec = (int(x) for x in stamp.split(":"))
                return h * 3600 + m * 60 + sec
            half = many // 2
            first, middle, last = seconds(stamps[0]), seconds(stamps[half]), seconds(stamps[many - 1])
            line("last setup.exe install, by its log: files 1-%d took %d s, files %d-%d took %d s"
                 % (half, middle - first, half + 1, many, last - middle))
        setup_dialog(fewer_files)
        fewer = median([setup_dialog(fewer_files) for _ in range(rounds)])
        dialog = next(row for row in live if row.measure is setup_dialog)
        line("the same 200 MB in %d files: setup.exe through its dialog %.0f ms (median); %d files take %.1f "
             "times as long" % (fewer_files, fewer, many, median(dialog.times) / fewer))
        # The whole-process rows once more with a one-file medium, interleaved: their
        # fixed cost, and the ratio of what the files add beyond it.
        wholes = [row for row in live if row.base.startswith("plain process")]
        ones = {row: [] for row in wholes}
        for _ in range(rounds):
            for row in wholes:
                ones[row].append(row.measure(1))
        plain_one = {row.bits: row for row in wholes if row.name.startswith("plain copy")}
        for row in wholes:
            plain = plain_one.get(row.bits)
            if plain is None:
                continue
            added = median(row.times) - median(ones[row])
            plain_added = median(plain.times) - median(ones[plain])
            line("%s %d: one file %.0f ms (median), the %d files beyond it %.0f ms, %.2f times the plain copy's %.0f ms"
                 % (row.short, row.bits, median(ones[row]), many - 1, added, added / plain_added, plain_added))

    # Server requests: figures that do not depend on the machine's load. The full
    # install less the install of the same bytes in a quarter of the files, over the
    # difference in files, is what each added file costs; the process start cancels out.
    by_name = {}
    for row in live:
        if row.traced is None:
            continue
        image, *command = row.traced(fewer_files)
        few_counts = traced_requests(prefix, image, *command)
        image, *command = row.traced(many)
        all_counts = traced_requests(prefix, image, *command)
        total, total_few = sum(all_counts.values()), sum(few_counts.values())
        row.requests = ((total - total_few) / float(added_files), total / float(many))
        by_name[row] = (all_counts, few_counts)
        image, *command = row.traced(fewer_files)
        calls_few = traced_syscalls(prefix, *command)
        image, *command = row.traced(many)
        calls = traced_syscalls(prefix, *command)
        if calls is not None and calls_few is not None:
            row.syscalls = (calls - calls_few) / float(added_files)
    # A one-file install's requests, the whole process: the fixed cost that the
    # one-file times show, counted without the machine's load in it.
    one_file = {}
    for row in live:
        if row.traced is not None and (row.base.startswith("plain process") or row.name.startswith("plain copy")):
            image, *command = row.traced(1)
            one_file[row] = traced_requests(prefix, image, *command)
    base = {row.base: row for row in rows if row.name.startswith("plain copy")}
    for row in rows:
        if row.name.startswith("plain copy: the whole") and row.requests is None:
            twin = base.get("plain %d" % row.bits)
            row.requests = twin.requests if twin else None

    line("")
    line("%-50s%6s%12s%10s%8s%20s%16s%16s" % ("installer (median of %d rounds)" % rounds, "bits", "median ms",
                                              "best ms", "ratio", "requests per", "requests per", "system calls"))
    line("%-50s%6s%12s%10s%8s%20s%16s%16s" % ("", "", "", "", "", "added file", "file, whole", "per added file"))
    for row in rows:
        if row.why:
            line("%-50s%6d  not available: %s" % (row.name, row.bits, row.why))
            continue
        plain = base[row.base]
        ratio = (median(row.times) / median(plain.times)) if plain.times and not plain.why else float("nan")
        req, whole = row.requests if row.requests else (float("nan"), float("nan"))
        calls = row.syscalls
        if calls is None and row.name.startswith("plain copy: the whole"):
            twin = base.get("plain %d" % row.bits)
            calls = twin.syscalls if twin else None
        line("%-50s%6d%12.0f%10.0f%8.2f%20.1f%16.1f%16.1f" % (row.name, row.bits, median(row.times), min(row.times),
                                                             ratio, req, whole,
                                                             float("nan") if calls is None else calls))
    line("bits 32: the 32-bit programs run under the classic 32-bit Wine run by qemu-i386 (scripts/wine32-setup.sh);")
    line("bits 64: the 64-bit programs run natively under wine64, in the same prefix.")
    line("ratio: to the plain copy of the same bitness measured the same way (a loop inside its process for the")
    line("dialog, whose time runs from OK to Finish; the whole plain-copy process for the whole-process rows).")
    line("each added file by request (%d-file install less %d-file install, over %d):"
         % (many, fewer_files, added_files))
    for row, (all_counts, few_counts) in by_name.items():
        added = collections.Counter({name: all_counts[name] - few_counts[name] for name in all_counts})
        line("  %s: %s" % (names[row], ", ".join("%s %.1f" % (name, n / float(added_files))
                                                 for name, n in added.most_common(9) if n >= 0.05 * added_files)))
    line("a one-file install, the whole process, by request:")
    for row, counts in one_file.items():
        line("  %s: %d requests (%s)" % (names[row], sum(counts.values()),
                                        ", ".join("%s %d" % kv for kv in counts.most_common(6))))
    for folder in (few, one, os.path.join(prefix.work, "nsis"), target, plain_target, nsis_target):
        shutil.rmtree(folder, ignore_errors=True)
    return rows


UPGRADE_KEY = "VeloxBenchUpgrade"


def bench_upgrade(prefix, x64, rounds, i686=None, files_total=4000):
    """The upgrade in place against the first install of the same medium, side by side:
    each round installs into a folder and an Uninstall entry that are not there, then
    installs once more over it with the script's version raised."""
    print("\n== Upgrade: setup.exe /S over its own earlier install, against the first install of the same medium")
    medium = os.path.join(prefix.work, "medium-upgrade")
    megabytes = max(1, files_total // 100)  # small files: 10 KB on average
    directories = min(40, max(1, files_total // 10))
    subprocess.check_call([sys.executable, os.path.join(ROOT, "bench", "generate.py"), "medium", medium,
                           str(files_total), str(megabytes), str(directories)])
    with open(os.path.join(medium, "setup.inf"), newline="") as f:
        script = f.read()
    # The product's own identity, so that the earlier install is found by its entry.
    script = script.replace("[program]\r\n", "[program]\r\nproductid=%s\r\nversion=@VERSION@\r\n" % UPGRADE_KEY, 1)
    if "@VERSION@" not in script:
        raise RuntimeError("the generated setup.inf has no [program] section")

    def set_version(version):
        with open(os.path.join(medium, "setup.inf"), "w", newline="") as f:
            f.write(script.replace("@VERSION@", version))

    tools = os.path.join(x64, "tests", "tools", "e2e-driver")
    driver = os.path.join(tools, "e2e-driver.exe")
    target = os.path.join(prefix.drive_c, "VeloxBench")
    log = os.path.join(prefix.drive_c, "windows", "velox-bench.log")
    setups = {64: os.path.join(x64, "installer", "setup.exe")}
    if i686:
        setups[32] = os.path.join(i686, "installer", "setup.exe")
    first_args = ("/S", "/DIR=C:\\VeloxBench")
    # The upgrade takes the installed folder, as a deployment tool runs it.
    upgrade_args = ("/S",)

    def count_files(folder):
        return sum(len(names) for _, _, names in os.walk(folder))

    def wipe():
        """No earlier install: neither its folder nor its Uninstall entry in either view."""
        shutil.rmtree(target, ignore_errors=True)
        for view in ("/reg:64", "/reg:32"):
            prefix.run("reg", "delete", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + UPGRADE_KEY,
                       "/f", view)

    def prepare(bits, upgrade):
        if not upgrade:
            wipe()
        set_version("1.1.0" if upgrade else "1.0.0")
        shutil.copy(setups[bits], os.path.join(medium, "setup.exe"))
        if os.path.exists(log):
            os.remove(log)
        return os.path.join(medium, "setup.exe"), *(upgrade_args if upgrade else first_args)

    def check(code, upgrade):
        if code != 0:
            raise Unavailable("/S ended with exit code %d" % code)
        if count_files(target) != files_total + 1:  # and desetup.inf
            raise Unavailable("/S left %d files in the target folder, not %d" % (count_files(target), files_total + 1))
        if upgrade:
            with open(log, "rb") as f:
                text = f.read().decode("latin-1")
            if ": an upgrade" not in text:
                raise Unavailable("the second install did not run as an upgrade (see %s)" % log)

    def run(bits, upgrade):
        command = prepare(bits, upgrade)
        code, text = prefix.run(driver, "time-process", *command, timeout=900)
        if code != 0:
            raise Unavailable("did not start (driver exit code %d)" % code)
        check(int(number(r"exit ([0-9]+)", text)), upgrade)
        return number(r"process-ms ([0-9.]+)", text)

    live, why = [], {}
    for bits in (64, 32):
        if bits not in setups or not os.path.exists(setups[bits]):
            why[bits] = "no %d-bit build of setup.exe (build/i686-tests)" % bits
            continue
        try:
            # One unmeasured pair, so that both read the medium from the cache.
            run(bits, False)
            run(bits, True)
            live.append(bits)
        except Unavailable as e:
            why[bits] = str(e)
    times = {(bits, upgrade): [] for bits in live for upgrade in (False, True)}
    for r in range(1, rounds + 1):
        cells = []
        for bits in live:
            for upgrade in (False, True):
                times[bits, upgrade].append(run(bits, upgrade))
                cells.append("%s %d %.0f ms" % ("upgrade" if upgrade else "first", bits, times[bits, upgrade][-1]))
        line("round %d: %s" % (r, ", ".join(cells)))

    # Requests of setup.exe by name, for each of the two, and what the upgrade adds
    # per file: figures that do not depend on the load.
    counts = {}
    for bits in live:
        for upgrade in (False, True):
            command = prepare(bits, upgrade)
            counts[bits, upgrade] = traced_requests(prefix, "setup.exe", driver, "time-process", *command)
            check(0, upgrade)

    line("")
    line("%-44s%6s%12s%10s%12s%18s%18s" % ("4,000-file medium, %d MB, %d directories" % (megabytes, directories),
                                           "bits", "median ms", "best ms", "spread ms", "ratio to first,", "requests"))
    line("%-44s%6s%12s%10s%12s%18s%18s" % ("(%d rounds)" % rounds, "", "", "", "", "medians (range)", "per file"))
    for bits in (64, 32):
        if bits in why:
            line("%-44s%6d  not available: %s" % ("setup.exe /S", bits, why[bits]))
            continue
        first, upgrade = times[bits, False], times[bits, True]
        ratios = [u / f for f, u in zip(first, upgrade)]
        for name, values, is_upgrade in (("first install, /S /DIR=", first, False),
                                         ("upgrade in place, /S, version raised", upgrade, True)):
            requests = sum(counts[bits, is_upgrade].values()) / float(files_total)
            ratio = ("%.2f (%.2f-%.2f)" % (median(upgrade) / median(first), min(ratios), max(ratios))
                     if is_upgrade else "1.00")
            line("%-44s%6d%12.0f%10.0f%12.0f%18s%18.1f" % (name, bits, median(values), min(values),
                                                         max(values) - min(values), ratio, requests))
        added = collections.Counter({name: counts[bits, True][name] - counts[bits, False].get(name, 0)
                                     for name in counts[bits, True]})
        line("  %d-bit, what the upgrade adds per file, by request: %s" % (
            bits, ", ".join("%s %.1f" % (name, n / float(files_total))
                            for name, n in added.most_common(9) if n >= 0.05 * files_total) or "nothing"))
    line("range: the lowest and highest ratio of one round's upgrade to the same round's first install.")
    line("bits 32: under the classic 32-bit Wine run by qemu-i386, in the same prefix.")
    wipe()
    shutil.rmtree(medium, ignore_errors=True)


def bench_startup(prefix, x64, rounds, sizes):
    print("\n== Start-up: setup.exe from start to its dialog, against a plain FindFirstFile walk of the same tree")
    medium = os.path.join(prefix.work, "startup-medium")
    shutil.rmtree(medium, ignore_errors=True)
    os.makedirs(medium)
    shutil.copy(os.path.join(x64, "installer", "setup.exe"), medium)
    with open(os.path.join(medium, "setup.inf"), "w", newline="\r\n") as f:
        f.write("[program]\ntitle=Velox Startup Bench\ninifile=npvelox-bench.ini\ndebuglog=velox-startup.log\n"
                "useProgramFiles=yes\n\n[directories]\napp=Velox\\Bench\n\n[disks]\n1=DISK1\n")
    driver = os.path.join(x64, "tests", "tools", "e2e-driver", "e2e-driver.exe")
    walk = os.path.join(x64, "tests", "tools", "e2e-driver", "plain-walk.exe")
    roots = [os.path.join(prefix.drive_c, "Program Files"), os.path.join(prefix.drive_c, "Program Files (x86)")]
    win_roots = ["C:\\Program Files", "C:\\Program Files (x86)"]

    def setup():
        code, text = prefix.run(driver, "time-dialog", win(os.path.join(medium, "setup.exe")), "Velox Startup Bench")
        if code != 0:
            raise RuntimeError("no dialog:\n" + text)
        return number(r"dialog-ms ([0-9.]+)", text)

    def plain_walk():
        code, text = prefix.run(driver, "time-process", walk, *win_roots)
        if code != 0:
            raise RuntimeError("the walk failed:\n" + text)
        return number(r"process-ms ([0-9.]+)", text)

    results, best = {}, {}
    line("%-9s%14s%18s%22s%10s%14s%14s%10s" % ("folders", "seen by walk", "plain walk ms", "setup.exe dialog ms",
                                             "ratio", "best walk", "best setup", "ratio"))
    line("%-9s%14s%18s%22s%10s%14s%14s%10s" % ("", "", "(median)", "(median)", "", "ms", "ms", ""))
    for size in [0] + sizes:
        subprocess.check_call([sys.executable, os.path.join(ROOT, "bench", "generate.py"), "tree", *roots, str(size)],
                              stdout=subprocess.DEVNULL)
        _, seen = prefix.run(walk, *win_roots)
        folders = int(number(r"folders ([0-9]+)", seen))
        plain_walk()
        setup()
        plains, setups = [], []
        for _ in range(rounds):
            plains.append(plain_walk())
            setups.append(setup())
        p, s = median(plains), median(setups)
        results[size] = (p, s)
        best[size] = (min(plains), min(setups))
        line("%-9d%14d%18.0f%22.0f%10.2f%14.0f%14.0f%10.2f"
             % (size, folders, p, s, s / p, min(plains), min(setups), min(setups) / min(plains)))
    subprocess.check_call([sys.executable, os.path.join(ROOT, "bench", "generate.py"), "tree", *roots, "0"],
                          stdout=subprocess.DEVNULL)
    base_p, base_s = best[0]
    line("both include the start of a Wine process; the 0 row is the prefix's own program folders.")
    line("growth above that row (best times, generated folders only):")
    for size in sizes:
        p, s = best[size]
        line("  %6d folders: plain walk +%.0f ms, setup.exe +%.0f ms, ratio of the growths %.2f"
             % (size, p - base_p, s - base_s, (s - base_s) / (p - base_p) if p > base_p else float("nan")))
    if len(sizes) >= 2:
        lo, hi = sizes[0], sizes[-1]
        line("from %d to %d folders (best times): plain walk x%.2f, setup.exe x%.2f (ratio %.2f -> %.2f)"
             % (lo, hi, best[hi][0] / best[lo][0], best[hi][1] / best[lo][1],
                best[lo][1] / best[lo][0], best[hi][1] / best[hi][0]))
    return results


def sample_client_jar(work):
    classes = os.path.join(work, "client-classes")
    shutil.rmtree(classes, ignore_errors=True)
    subprocess.check_call([os.path.join(JDK, "bin", "javac"), "-d", classes,
                           os.path.join(ROOT, "samples", "client", "velox", "sample", "Client.java")])
    jar = os.path.join(work, "client.jar")
    subprocess.check_call([os.path.join(JDK, "bin", "jar"), "cf", jar, "-C", classes, "."])
    return jar


def bench_launch(prefix, x64, rounds):
    print("\n== Launch latency")
    print("  a) Wine: NPP_New of a page's instance to the launcher's process running (its hidden window),")
    print("     with the test jvm.dll; the browser stand-in, the plug-in and the launcher of the 64-bit build")
    folder = os.path.join(prefix.drive_c, "VeloxLaunch")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "jre", "bin", "client"))
    shutil.copy(os.path.join(x64, "launcher", "lnvelox.exe"), folder)
    shutil.copy(os.path.join(x64, "plugin", "npvelox.dll"), folder)
    shutil.copy(os.path.join(x64, "tests", "tools", "testjvm", "testjvm.dll"),
                os.path.join(folder, "jre", "bin", "client", "jvm.dll"))
    jar = sample_client_jar(prefix.work)
    shutil.copy(jar, folder)
    # What the installer would have noted.
    with open(os.path.join(prefix.drive_c, "ProgramData", "npvelox.ini"), "w", newline="\r\n") as f:
        f.write("[Setup]\nlnvelox.exe=C:\\VeloxLaunch\\lnvelox.exe\nclient.jar=C:\\VeloxLaunch\\client.jar\n"
                "jvm.dll=C:\\VeloxLaunch\\jre\\bin\\client\\jvm.dll\n")
    timer = os.path.join(x64, "tests", "tools", "e2e-driver", "launch-timer.exe")
    code, text = prefix.run(timer, "C:\\VeloxLaunch\\npvelox.dll", str(rounds * 2 + 1),
                            "classpath=client.jar velox/sample/Client", "channel=bench", "lid=alice", "pswd=secret",
                            "lang=en-GB", "width=400", "height=300")
    runs = re.findall(r"run (\d+) launcher-window-ms ([0-9.]+) npp-new-ms ([0-9.]+)", text)
    if code != 0 or not runs:
        raise RuntimeError("the launch timer failed:\n" + text)
    runs = runs[1:]  # the first run warms the caches
    window = [float(r[1]) for r in runs]
    npp = [float(r[2]) for r in runs]
    line("runs %d, medians: the launcher's window exists %.0f ms after NPP_New was called (min %.0f, max %.0f);"
         % (len(runs), median(window), min(window), max(window)))
    line("NPP_New returns after %.0f ms: the plug-in starts the launcher and does not wait for it"
         % median(npp))
    print("  b) native, real OpenJDK 17: launcher start to the client's constructor, against")
    print("     `java -cp client.jar` running the same class's main")
    native = os.path.join(prefix.work, "native")
    with open(os.path.join(prefix.work, "native-build.log"), "wb") as log:
        env = {k: v for k, v in os.environ.items() if k not in ("CC", "CXX")}
        subprocess.check_call(["cmake", "-S", os.path.join(ROOT, "tests", "native"), "-B", native, "-G", "Ninja",
                               "-DVELOX_JDK_DIR=" + JDK], stdout=log, stderr=log, env=env)
        subprocess.check_call(["cmake", "--build", native, "--target", "client_host"], stdout=log, stderr=log)
    libjvm = os.path.join(JDK, "lib", "server", "libjvm.so")
    words = ["bench", "alice", "secret", "-lang:en-GB"]
    client_args = ["-channel:bench", "-lang:en-GB", "-lid:alice", "-pswd:secret"]
    launcher_cmd = [os.path.join(native, "client_host"), libjvm, jar, "velox/sample/Client"] + words
    java_cmd = [os.path.join(JDK, "bin", "java"), "-cp", jar, "velox.sample.Client"] + client_args

    def to_constructor(command):
        env = dict(os.environ, VELOX_SAMPLE_TIMING="1")
        start = time.time_ns() // 1000
        out = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, timeout=120).stdout
        end = time.time_ns() // 1000
        text = out.decode()
        if "received 4 arguments" not in text:
            raise RuntimeError("the client did not run:\n" + text)
        return (number(r"constructor-at-us ([0-9]+)", text) - start) / 1000.0, (end - start) / 1000.0

    to_constructor(launcher_cmd)
    to_constructor(java_cmd)
    line("%-8s%30s%30s%10s" % ("round", "launcher -> constructor ms", "java -cp -> constructor ms", "ratio"))
    launches, javas = [], []
    for r in range(1, rounds + 1):
        l, _ = to_constructor(launcher_cmd)
        j, _ = to_constructor(java_cmd)
        launches.append(l)
        javas.append(j)
        line("%-8d%30.0f%30.0f%10.2f" % (r, l, j, l / j))
    line("%-8s%30.0f%30.0f%10.2f" % ("median", median(launches), median(javas), median(launches) / median(javas)))
    line("%-8s%30.0f%30.0f%10.2f" % ("best", min(launches), min(javas), min(launches) / min(javas)))
    line("the launcher's VM runs with its fixed options (-Djava.compiler=NONE: interpreted only).")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("x64")
    parser.add_argument("work")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--sizes", default="2000,5000,10000,20000")
    parser.add_argument("--only", default="install,upgrade,startup,launch")
    parser.add_argument("--files", type=int, default=400, help="files of the install benchmark's 200 MB medium")
    parser.add_argument("--upgrade-files", type=int, default=4000, help="files of the upgrade benchmark's medium")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    work = os.path.abspath(args.work)
    x64 = os.path.abspath(args.x64)
    only = args.only.split(",")
    print("Velox benchmarks, %s UTC, %d rounds each" % (time.strftime("%Y-%m-%d %H:%M", time.gmtime()), args.rounds))
    print("machine: %d cores, load average %s" % (os.cpu_count(), " ".join("%.2f" % v for v in os.getloadavg())))
    busy()
    prefix = Prefix(work)
    try:
        if "install" in only:
            i686 = os.path.abspath(os.environ.get("VELOX_BUILD32", os.path.join(ROOT, "build", "i686-tests")))
            bench_install(prefix, x64, args.rounds, i686, args.files)
        if "upgrade" in only:
            i686 = os.path.abspath(os.environ.get("VELOX_BUILD32", os.path.join(ROOT, "build", "i686-tests")))
            bench_upgrade(prefix, x64, args.rounds, i686, args.upgrade_files)
        if "startup" in only:
            bench_startup(prefix, x64, args.rounds, [int(s) for s in args.sizes.split(",")])
        if "launch" in only:
            bench_launch(prefix, x64, args.rounds)
    finally:
        prefix.stop()
    print("\nload average at the end: %s" % " ".join("%.2f" % v for v in os.getloadavg()))
    busy()


if __name__ == "__main__":
    main()
