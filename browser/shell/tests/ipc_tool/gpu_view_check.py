#!/usr/bin/env python3
"""The GPU preview under a display: with TOLVAR_GPU_VIEW set (empty), ipc-call
--window opens the preview as the shell's setup does, and an engine load is
presented into it on lavapipe with the validation layers on."""
import os
import re
import subprocess
import sys

TOOL = sys.argv[1]


def check(cond, what):
    if not cond:
        print("FAILED:", what)
        sys.exit(1)


env = dict(os.environ)
env["TOLVAR_GPU_VIEW"] = ""
env.pop("TOLVAR_GPU_LIST_DEMO", None)
env.pop("TOLVAR_GPU_RASTER_DEMO", None)
env["VK_INSTANCE_LAYERS"] = "VK_LAYER_KHRONOS_validation"
lines = [
    'engine_session_load {"html":"<body style=\\"margin:0;background:#3366cc\\"><p>preview</p></body>","css":"","width":640}',
    "shields_state",
    "blocked_tracker_count",
]
done = subprocess.run([TOOL, "--window"], input="\n".join(lines) + "\n", capture_output=True, text=True,
                      timeout=300, env=env)
check(done.returncode == 0, (done.returncode, done.stderr[-3000:]))
err = done.stderr
check("gpu-view: enabled (window open, waiting for engine frames)\n" in err, err[-3000:])
sizes = re.findall(r"^gpu-view: swapchain up \((\d+)x(\d+)\)$", err, re.M)
check(len(sizes) == 1 and sizes[0][0] == "640", err[-3000:])
check(re.search(r"^gpu-view: presented 640x\d+ \(after \d+ retries\)$", err, re.M), err[-3000:])
check("Validation Error" not in err and "VUID" not in err, err[-3000:])
print("gpu view: all checks passed")
