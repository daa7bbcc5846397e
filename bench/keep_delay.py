# What the benchmark scripts that time a keep share: a small file trashed with trash-cli, timed
# from the moment trash-put has moved it into the Trash until the agent has kept it.
import subprocess
import time


def trash_and_time(path, contents, kept, limit, poll=0.002):
    """Writes the file, trashes it and answers the seconds until kept() holds; None past the limit."""
    with open(path, "w") as f:
        f.write(contents)
    subprocess.run(["trash-put", path], check=True)
    entered = time.monotonic()
    while not kept():
        if time.monotonic() - entered > limit:
            return None
        time.sleep(poll)
    return time.monotonic() - entered
