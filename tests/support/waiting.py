"""What the window checks share: a failed check, and a wait on a condition bounded by a hang guard."""
import time

HANG_GUARD = 120.0  # seconds; a hang guard, never a pacing


class CheckFailed(Exception):
    pass


def wait_for(what, condition, guard=HANG_GUARD):
    """Polls condition until it returns a true value, which it returns."""
    end = time.monotonic() + guard
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise CheckFailed(f"timed out waiting for {what}")
        time.sleep(0.05)
