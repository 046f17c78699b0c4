"""The settings the output comparison runs its scenario in, one entry each.

kind "server": the whole scenario (start, requests, chat, interrupt); "once": the program is run with
`args` and must end by itself (help, refused command lines).
server: keys added to the configuration file's server node ({tmp} is the run's temporary folder).
env: environment variables added to the fixed environment of every run.
tty: standard output on a pseudo-terminal (colour on unless something turns it off) instead of a file.
"""

# Every name the logger's level setting accepts.
LEVEL_NAMES = ["ALL", "DEV", "DEVELOP", "DEBU", "DEBUG", "INFO", "NOTI", "NOTICE", "WARN", "WARNING",
               "PROD", "PRODUCT", "ERRO", "ERROR", "CRIT", "CRITICAL"]


def setting(kind="server", server=None, env=None, tty=True, args=()):
    return {"kind": kind, "server": server or {}, "env": env or {}, "tty": tty, "args": list(args)}


SETTINGS = {
    "default": setting(),
    "stack-detail": setting(env={"VESK_STACK_MODE": "detail"}),
    "error-stack-off": setting(server={"errorStack": False}),
    "access-log": setting(server={"accessLogEnabled": True}),
    "log-files": setting(server={"logPath": "{tmp}/logs"}),
    "log-files-access-log": setting(server={"logPath": "{tmp}/logs", "accessLogEnabled": True}),
    "log-files-no-stdout": setting(server={"logPath": "{tmp}/logs", "accessLogEnabled": True,
                                           "logStdout": False}),
    **{f"log-level-{name.lower()}": setting(server={"logLevel": name}) for name in LEVEL_NAMES},
    "no-color": setting(env={"NO_COLOR": "1"}),
    "no-terminal": setting(tty=False),
    "unknown-option": setting(args=["--bogus-option=1"]),
    # A start that fails: one fatal entry with the logging call's own stack listing, in both modes.
    "bad-logger-level": setting(kind="once", server={"logger": {"level": "nonsense"}}),
    "bad-logger-level-detail": setting(kind="once", server={"logger": {"level": "nonsense"}},
                                       env={"VESK_STACK_MODE": "detail"}),
    "help-long": setting(kind="once", args=["--help"]),
    "help-short": setting(kind="once", args=["-h"]),
    "extra-argument": setting(kind="once", args=["foo"]),
    "extra-argument-and-help": setting(kind="once", args=["foo", "-h"]),
}
