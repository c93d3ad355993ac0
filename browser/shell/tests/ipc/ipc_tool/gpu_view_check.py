#!/usr/bin/env python3
"""The GPU preview under a display: with TOLVAR_GPU_VIEW set (empty), ipc-call
--window opens the preview as the shell's setup does, and an engine load is
presented into it on lavapipe with the validation layers on."""
import base64
import io
import json
import os
import re
import subprocess
import shutil
import sys
import tempfile
import time

# GTK, WebKitGTK and the X and Vulkan libraries keep their allocations until
# exit: under the leak checker of a sanitizer build every exit of the tool
# would fail (memory errors are still caught).
os.environ["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))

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
# The tool quits after its last answer, and the preview presents from the main
# loop once the engine's frame has come through the pump thread: on a busy machine
# the quit can come first. Keep the input open until the present is reported.
err_path = os.path.join(tempfile.mkdtemp(), "stderr.txt")
with open(err_path, "w") as err_file:
    first = subprocess.Popen([TOOL, "--window"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=err_file,
                             text=True, env=env)
    first.stdin.write("\n".join(lines) + "\n")
    first.stdin.flush()
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and first.poll() is None:
        with open(err_path) as f:
            if "gpu-view: presented " in f.read():
                break
        time.sleep(0.1)
    first.stdin.close()
    returncode = first.wait(timeout=300)
with open(err_path) as f:
    err = f.read()
check(returncode == 0, (returncode, err[-3000:]))
check("gpu-view: enabled (window open, waiting for engine frames)\n" in err, err[-3000:])
sizes = re.findall(r"^gpu-view: swapchain up \((\d+)x(\d+)\)$", err, re.M)
check(len(sizes) == 1 and sizes[0][0] == "640", err[-3000:])
check(re.search(r"^gpu-view: presented 640x\d+ \(after \d+ retries\)$", err, re.M), err[-3000:])
check("Validation Error" not in err and "VUID" not in err, err[-3000:])

# The preview window's pixels equal the engine frame (the tool stays open while
# its input is); ImageMagick captures and compares.
work = tempfile.mkdtemp()
frame_png = os.path.join(work, "frame.png")
shot_png = os.path.join(work, "shot.png")
proc = subprocess.Popen([TOOL, "--window"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                        text=True, env=env)
proc.stdin.write(lines[0] + "\n")
proc.stdin.flush()
answer = json.loads(proc.stdout.readline().split(" ", 2)[2])
with open(frame_png, "wb") as f:
    f.write(base64.b64decode(answer["pngBase64"]))
frame_rgb = os.path.join(work, "frame_rgb.png")
subprocess.run(["convert", frame_png, "-alpha", "off", frame_rgb], check=True)
geometry = f'{answer["width"]}x{answer["height"]}+0+0'
diff = None
for _ in range(50):
    time.sleep(0.2)
    ids = subprocess.run(["xdotool", "search", "--name", "^Tolvar GPU view$"], capture_output=True, text=True).stdout.split()
    if not ids:
        continue
    subprocess.run(["import", "-window", ids[0], "-crop", geometry, "+repage", shot_png], check=False)
    if not os.path.exists(shot_png):
        continue
    cmp = subprocess.run(["compare", "-metric", "AE", shot_png, frame_rgb, "null:"],
                         capture_output=True, text=True)
    diff = cmp.stderr.strip()
    if diff == "0":
        break
proc.stdin.close()
proc.wait(timeout=120)
shutil.rmtree(work)
check(diff == "0", f"preview pixels differ from the frame: {diff}")
print("gpu view: all checks passed")
