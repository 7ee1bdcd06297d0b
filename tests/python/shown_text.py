"""Everything a run shows a person, searched for secrets: the console, every
file under the folders the run writes (its data folder, the working
directory) and the text and file names of any error it raised. A secret
counts as shown when it, or any 12-character piece of it, is there in any
letter case."""
import os

# Any piece of a secret this long that shows up counts as the secret shown.
SECRET_PIECE = 12


def secret_pieces(secret):
    """The secret and every SECRET_PIECE-character piece of it, in lower case."""
    secret = secret.lower()
    width = min(SECRET_PIECE, len(secret))
    return {secret[i:i + width] for i in range(len(secret) - width + 1)}


def shown_texts(console="", folders=(), errors=(), inputs=()):
    """The texts by name: the console, every file under the folders but the
    inputs the test wrote, and each error's text, arguments and file names."""
    shown = {"console": console}
    skipped = {os.path.realpath(p) for p in inputs}
    for folder in folders:
        for root, _, files in os.walk(folder):
            for name in files:
                path = os.path.join(root, name)
                if os.path.realpath(path) not in skipped:
                    with open(path, "rb") as f:
                        shown[path] = f.read().decode("utf-8", "replace")
    for i, error in enumerate(errors):
        parts = [str(error), repr(error.args)]
        parts += [str(getattr(error, attr)) for attr in ("filename", "filename2") if getattr(error, attr, None)]
        shown["error %d (%s)" % (i + 1, type(error).__name__)] = "\n".join(parts)
    return shown


def assert_never_shown(secrets, console="", folders=(), errors=(), inputs=()):
    """Fails naming the place and the piece when a secret is shown; returns the texts searched."""
    shown = shown_texts(console, folders, errors, inputs)
    for secret in secrets:
        for piece in sorted(secret_pieces(secret)):
            for name, text in shown.items():
                assert piece not in text.lower(), "%s shows %r of a secret" % (name, piece)
    return shown
