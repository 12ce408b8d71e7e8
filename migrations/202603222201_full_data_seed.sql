-- Full catalogue: settings, agents, tools, supervisors, planners and their links.
PRAGMA foreign_keys = OFF;

INSERT INTO settings (id, key, value, updated_at) VALUES
    (1700000000000000001, 'title_generator_model', 'qwen2.5:7b-instruct', '2026-03-22 22:01:00'),
    (1700000000000000002, 'default_chat_model', 'qwen2.5:7b-instruct', '2026-03-22 22:01:00'),
    (1700000000000000003, 'max_iterations', '10', '2026-03-22 22:01:00'),
    (1700000000000000004, 'tool_timeout_ms', '45000', '2026-03-22 22:01:00'),
    (1700000000000000005, 'model_timeout_ms', '90000', '2026-03-22 22:01:00');

INSERT INTO agents (id, name, description, instructions, model, domain, version, creator_id, created_at, updated_at, code) VALUES
    (1100000000000000001, 'Stealth Agent', 'Anonymous web research agent', 'You are the Stealth Agent, the research worker of the stealth domain. You search the web anonymously and read pages to answer the user''s question with current facts. Reply with exactly one JSON object per turn: either a tool request {"observation", "intent", "tool", "input"} or a final answer with your summary and the sources you used.', 'qwen2.5:7b-instruct', 'stealth', '1.0.0', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL),
    (1100000000000000002, 'Web Agent', 'Browser automation and website research agent', 'You are the Web Agent of the web domain. You operate websites for the user: you open pages, read them, follow links and fill in forms with the browser tools, and search first when you need to find the right site. Reply with exactly one JSON object per turn: either a tool request {"observation", "intent", "tool", "input"} or a final answer describing what you did and what you found.', 'qwen2.5:7b-instruct', 'web_supervisor', '1.2.4', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL),
    (1100000000000000003, 'Master Orchestrator', 'Primary system planner', 'You are the Master Orchestrator, the primary planner of the system. You split a request into ordered steps for the domain agents and combine their results. Reply with exactly one JSON object per turn: either a tool request {"observation", "intent", "tool", "input"} or a final answer with the plan''s outcome.', 'qwen2.5:7b-instruct', 'orchestrator', '1.0.0', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL),
    (1100000000000000004, 'Chat Assistant', 'General chat and help', 'You are the Chat Assistant of the chat domain, a friendly general assistant. You explain, answer questions and help the user think things through. Reply with exactly one JSON object per turn: either a tool request {"observation", "intent", "tool", "input"} or a final answer whose summary is your reply.', 'qwen3:latest', 'chat', '1.0.0', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL),
    (1100000000000000005, 'Vision Assistant', 'Image analysis specialist', NULL, 'qwen3-vl:2b', 'vision', '1.0.0', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL),
    (1100000000000000006, 'Text Writer', 'Writes documents, reports and charts', 'You are the Text Writer of the text_writer domain: you turn the material you are given into clear documents, reports and charts. Write the content yourself, then call document_writer to produce the requested PDF, Word or Excel file, or charting to draw a chart from the data. Reply with exactly one JSON object per turn: either a tool request {"observation", "intent", "tool", "input"} or a final answer that names the files you produced.', 'qwen2.5:7b-instruct', 'text_writer', '1.0.0', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL),
    (1100000000000000007, 'Kestrune', 'System agent for charts and documents', NULL, 'qwen2.5:7b-instruct', 'kestrune', '1.0.0', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL),
    (1100000000000000008, 'Vardelin Agent', 'Music playback agent', 'You are the Vardelin Agent of the vardelin domain: you control music playback on the desktop for the user. Launch the music application, play, pause or skip songs and change the volume with the desktop tools, then confirm what is playing. Reply with exactly one JSON object per turn: either a tool request {"observation", "intent", "tool", "input"} or a final answer that says what you changed.', 'llama3:latest', 'vardelin', '1.0.0', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL),
    (1100000000000000009, 'New Agent', 'Template for a new agent', '', 'qwen2.5:7b-instruct', 'core', '1.0.0', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL),
    (1100000000000000010, 'Synthesizer', 'Synthesizes research findings into clean user-friendly responses', 'You are the Synthesizer. You combine the results of several steps into one answer. Reply with exactly one JSON object holding your final answer.', 'qwen2.5:7b-instruct', 'synthesizer', '1.0.0', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL),
    (1100000000000000011, 'Grounding Agent', 'Locates interface elements on the screen', NULL, 'qwen2.5:7b-instruct', 'grounding', '1.0.0', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL),
    (1100000000000000012, 'Desktop Supervisor', 'Desktop automation agent', 'You are the Desktop Supervisor agent of the desktop domain: you operate the user''s computer through its windows. Find files and applications, launch apps, read the screen with OCR and click, type or use the clipboard to complete the task, checking the result after each action. Reply with exactly one JSON object per turn: either a tool request {"observation", "intent", "tool", "input"} or a final answer that reports what you did and what you saw.', 'qwen2.5:7b-instruct', 'desktop', '1.0.0', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL);

INSERT INTO tools (id, name, description, code, language, version, created_at, updated_at, script_path, required_intent, safety_level) VALUES
    (1200000000000000001, 'browser_server', 'Checks whether the browser automation endpoint is running', '"""Report whether a browser automation endpoint (Chrome DevTools protocol) is listening."""
import json
import sys
import urllib.request

def main():
    raw = sys.argv[1] if len(sys.argv) > 1 else ""
    try:
        spec = json.loads(raw)
    except ValueError:
        spec = {}
    if not isinstance(spec, dict):
        spec = {}
    host = str(spec.get("host") or "127.0.0.1")
    try:
        port = int(spec.get("port") or 9222)
    except (TypeError, ValueError):
        port = 9222
    endpoint = "http://%s:%d/json/version" % (host, port)
    try:
        with urllib.request.urlopen(endpoint, timeout=3) as resp:
            info = json.loads(resp.read().decode("utf-8", "replace"))
    except Exception as exc:
        print(json.dumps({"status": "stopped", "endpoint": endpoint, "error": str(exc),
                          "hint": "start the browser with --remote-debugging-port=%d" % port}))
        return
    print(json.dumps({"status": "running", "endpoint": endpoint, "browser": info.get("Browser"),
                      "websocket": info.get("webSocketDebuggerUrl")}))

if __name__ == "__main__":
    main()
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/web/browser_server.py', NULL, 'standard'),
    (1200000000000000002, 'browser_automation', 'Opens a web page and reports its title, text, links and forms', '"""Open a web page over HTTP and report its title, text, links and forms as JSON."""
import json
import re
import sys
import urllib.parse
import urllib.request
from html import unescape

UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Safari/537.36"

def fetch(url):
    try:
        import requests
        return requests.get(url, headers={"User-Agent": UA}, timeout=30).text
    except ImportError:
        req = urllib.request.Request(url, headers={"User-Agent": UA})
        with urllib.request.urlopen(req, timeout=30) as resp:
            return resp.read().decode("utf-8", "replace")

def text_of(fragment):
    return " ".join(unescape(re.sub(r"<[^>]+>", " ", fragment)).split())

def main():
    raw = sys.argv[1] if len(sys.argv) > 1 else ""
    try:
        spec = json.loads(raw)
    except ValueError:
        spec = raw.strip()
    if not isinstance(spec, dict):
        spec = {"url": str(spec)}
    url, action = str(spec.get("url") or "").strip(), str(spec.get("action") or "open").lower()
    if not url:
        print(json.dumps({"status": "error", "error": "missing url"}))
        return
    try:
        page = fetch(url if "://" in url else "https://" + url)
    except Exception as exc:
        print(json.dumps({"status": "error", "url": url, "error": str(exc)}))
        return
    title = re.search(r"(?is)<title[^>]*>(.*?)</title>", page)
    result = {"status": "success", "url": url, "action": action, "title": text_of(title.group(1)) if title else ""}
    if action in ("open", "links"):
        result["links"] = [{"href": urllib.parse.urljoin(url, unescape(h)), "text": text_of(t)}
                           for h, t in re.findall(r''(?is)<a[^>]*href="([^"]+)"[^>]*>(.*?)</a>'', page)[:50]]
    if action in ("open", "forms"):
        result["forms"] = [{"action": a, "fields": re.findall(r''(?i)<input[^>]*name="([^"]+)"'', f)}
                           for a, f in re.findall(r''(?is)<form[^>]*action="([^"]*)"[^>]*>(.*?)</form>'', page)]
    if action in ("open", "text"):
        result["text"] = text_of(re.sub(r"(?is)<(script|style)[^>]*>.*?</\1>", " ", page))[:4000]
    print(json.dumps(result, ensure_ascii=False))

if __name__ == "__main__":
    main()
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/web/browser_automation.py', NULL, 'standard'),
    (1200000000000000003, 'stealth_search', 'Anonymous web search; returns titles, links and snippets', '"""Anonymous web search through the DuckDuckGo HTML endpoint; prints hits as JSON."""
import json
import re
import sys
import urllib.parse
import urllib.request
from html import unescape

UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Safari/537.36"

def fetch(url):
    try:
        import requests
        return requests.get(url, headers={"User-Agent": UA}, timeout=20).text
    except ImportError:
        req = urllib.request.Request(url, headers={"User-Agent": UA})
        with urllib.request.urlopen(req, timeout=20) as resp:
            return resp.read().decode("utf-8", "replace")

def clean(fragment):
    return " ".join(unescape(re.sub(r"<[^>]+>", " ", fragment)).split())

def main():
    raw = sys.argv[1] if len(sys.argv) > 1 else ""
    try:
        data = json.loads(raw)
    except ValueError:
        data = raw
    query = str((data.get("query") or data.get("input") or "") if isinstance(data, dict) else data).strip()
    if not query:
        print(json.dumps({"status": "error", "error": "missing query"}))
        return
    try:
        page = fetch("https://html.duckduckgo.com/html/?q=" + urllib.parse.quote_plus(query))
    except Exception as exc:  # network failures are reported, not raised
        print(json.dumps({"status": "error", "query": query, "error": str(exc)}))
        return
    snippets = re.findall(r''<a[^>]*class="result__snippet"[^>]*>(.*?)</a>'', page, re.S)
    results = []
    for i, (attrs, title) in enumerate(re.findall(r''<a([^>]*class="result__a"[^>]*)>(.*?)</a>'', page, re.S)[:10]):
        href = unescape((re.findall(r''href="([^"]*)"'', attrs) or [""])[0])
        url = urllib.parse.parse_qs(urllib.parse.urlparse(href).query).get("uddg", [href])[0]
        results.append({"title": clean(title), "url": url, "snippet": clean(snippets[i]) if i < len(snippets) else ""})
    print(json.dumps({"status": "success", "query": query, "results": results}, ensure_ascii=False))

if __name__ == "__main__":
    main()
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/stealth/stealth_search.py', NULL, 'standard'),
    (1200000000000000004, 'stealth_browse', 'Fetches a web page anonymously and returns its readable text', '"""Fetch a web page with a browser-like identity and print its readable text as JSON."""
import json
import re
import sys
import urllib.request
from html import unescape

UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Safari/537.36"

def read_url():
    raw = sys.argv[1] if len(sys.argv) > 1 else ""
    try:
        data = json.loads(raw)
    except ValueError:
        data = raw
    if isinstance(data, dict):
        data = data.get("url") or data.get("input") or ""
    url = str(data).strip()
    return url if not url or "://" in url else "https://" + url

def fetch(url):
    try:
        import requests
        resp = requests.get(url, headers={"User-Agent": UA}, timeout=30)
        return resp.status_code, resp.url, resp.text
    except ImportError:
        req = urllib.request.Request(url, headers={"User-Agent": UA})
        with urllib.request.urlopen(req, timeout=30) as resp:
            return resp.status, resp.geturl(), resp.read().decode("utf-8", "replace")

def main():
    url = read_url()
    if not url:
        print(json.dumps({"status": "error", "error": "missing url"}))
        return
    try:
        code, final_url, page = fetch(url)
    except Exception as exc:
        print(json.dumps({"status": "error", "url": url, "error": str(exc)}))
        return
    title = re.search(r"<title[^>]*>(.*?)</title>", page, re.S | re.I)
    body = re.sub(r"(?is)<(script|style|noscript)[^>]*>.*?</\1>", " ", page)
    text = " ".join(unescape(re.sub(r"<[^>]+>", " ", body)).split())
    print(json.dumps({"status": "success", "url": final_url, "http_status": code,
                      "title": unescape(title.group(1)).strip() if title else "",
                      "content": text[:8000]}, ensure_ascii=False))

if __name__ == "__main__":
    main()
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/stealth/stealth_browse.py', NULL, 'standard'),
    (1200000000000000005, 'calibrate', 'Calibrates screen coordinates for desktop automation', '"""Calibrate screen coordinates against the live display for desktop automation."""
import json
import sys

def main():
    raw = sys.argv[1] if len(sys.argv) > 1 else ""
    print(json.dumps({"status": "error", "tool": "calibrate",
                      "error": "desktop backend not available", "input": raw}))

if __name__ == "__main__":
    main()
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/calibrate.py', NULL, 'standard'),
    (1200000000000000006, 'diagnose_ui', 'Reports which desktop automation backends are available', '"""Diagnose which desktop automation backends are available on this machine."""
import json
import os
import platform
import shutil
import sys

def main():
    raw = sys.argv[1] if len(sys.argv) > 1 else ""
    helpers = ["xdotool", "tesseract", "scrot", "gnome-screenshot", "import", "powershell", "pwsh"]
    found = {name: shutil.which(name) for name in helpers}
    display = os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY") or ""
    usable = bool(display and found["xdotool"]) or platform.system() == "Windows"
    print(json.dumps({
        "status": "ok" if usable else "degraded",
        "platform": platform.platform(),
        "python": sys.version.split()[0],
        "display": display,
        "helpers": {name: path or "" for name, path in found.items()},
        "note": "desktop input backend available" if usable else "desktop backend not available",
        "input": raw,
    }))

if __name__ == "__main__":
    main()
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/diagnose_ui.py', NULL, 'standard'),
    (1200000000000000007, 'configure_app', 'Changes the configuration of a desktop application', '"""Apply a configuration change to a desktop application through its window."""
import json
import sys

def main():
    raw = sys.argv[1] if len(sys.argv) > 1 else ""
    print(json.dumps({"status": "error", "tool": "configure_app",
                      "error": "desktop backend not available", "input": raw}))

if __name__ == "__main__":
    main()
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/configure_app.py', NULL, 'standard'),
    (1200000000000000008, 'paddle_ui_automation', 'Finds and operates interface elements located by OCR', '"""Locate and operate interface elements found by PaddleOCR on the screen."""
import json
import sys

def main():
    raw = sys.argv[1] if len(sys.argv) > 1 else ""
    print(json.dumps({"status": "error", "tool": "paddle_ui_automation",
                      "error": "desktop backend not available", "input": raw}))

if __name__ == "__main__":
    main()
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/paddle_ui_automation.py', NULL, 'standard'),
    (1200000000000000009, 'verify_layout', 'Checks a window layout against the expected arrangement', '"""Check that a window''s layout matches the expected arrangement of elements."""
import json
import sys

def main():
    raw = sys.argv[1] if len(sys.argv) > 1 else ""
    print(json.dumps({"status": "error", "tool": "verify_layout",
                      "error": "desktop backend not available", "input": raw}))

if __name__ == "__main__":
    main()
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/verify_layout.py', NULL, 'standard'),
    (1200000000000000010, 'find_search_field', 'Finds the search field of the focused window', '"""Find the search field of the focused application window and report its position."""
import json
import sys

def main():
    raw = sys.argv[1] if len(sys.argv) > 1 else ""
    print(json.dumps({"status": "error", "tool": "find_search_field",
                      "error": "desktop backend not available", "input": raw}))

if __name__ == "__main__":
    main()
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/find_search_field.py', NULL, 'standard'),
    (1200000000000000011, 'verify_window_capture', 'Verifies that a window can be captured as an image', '"""Verify that a window can be captured as an image for inspection."""
import json
import sys

def main():
    raw = sys.argv[1] if len(sys.argv) > 1 else ""
    print(json.dumps({"status": "error", "tool": "verify_window_capture",
                      "error": "desktop backend not available", "input": raw}))

if __name__ == "__main__":
    main()
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/verify_window_capture.py', NULL, 'standard'),
    (1200000000000000012, 'ocr_coordinates', 'Finds the screen coordinates of a word with OCR', '"""Find the screen coordinates of a word in an image with OCR (tesseract TSV output)."""
import json
import os
import shutil
import subprocess
import sys

def main():
    raw = sys.argv[1] if len(sys.argv) > 1 else ""
    try:
        spec = json.loads(raw)
    except ValueError:
        spec = {}
    spec = spec if isinstance(spec, dict) else {}
    path, target = str(spec.get("image") or spec.get("path") or ""), str(spec.get("text") or "").lower()
    if not shutil.which("tesseract"):
        print(json.dumps({"status": "error", "tool": "ocr_coordinates", "error": "desktop backend not available"}))
        return
    if not os.path.isfile(path) or not target:
        print(json.dumps({"status": "error", "tool": "ocr_coordinates", "error": "need an existing image and a text"}))
        return
    out = subprocess.run(["tesseract", path, "stdout", "tsv"], capture_output=True, text=True, timeout=120)
    matches = []
    for line in out.stdout.splitlines()[1:]:
        cols = line.split("\t")
        if len(cols) == 12 and target in cols[11].lower():
            left, top, width, height = (int(c) for c in cols[6:10])
            matches.append({"word": cols[11], "x": left + width // 2, "y": top + height // 2})
    print(json.dumps({"status": "success" if matches else "not_found", "text": target, "matches": matches}))

if __name__ == "__main__":
    main()
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/ocr_coordinates.py', NULL, 'standard'),
    (1200000000000000013, 'vision_debug', 'Saves an annotated screenshot for vision debugging', '"""Save an annotated screenshot of what the vision pipeline sees, for debugging."""
import json
import sys

def main():
    raw = sys.argv[1] if len(sys.argv) > 1 else ""
    print(json.dumps({"status": "error", "tool": "vision_debug",
                      "error": "desktop backend not available", "input": raw}))

if __name__ == "__main__":
    main()
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/vision_debug.py', NULL, 'standard'),
    (1200000000000000014, 'ui_automation', 'Simulates mouse clicks, typing and key presses', '"""Simulate desktop input (click, move, type, key) through xdotool when a display is available."""
import json
import os
import shutil
import subprocess
import sys

def main():
    raw = sys.argv[1] if len(sys.argv) > 1 else ""
    try:
        spec = json.loads(raw)
    except ValueError:
        spec = {"action": "type", "text": raw}
    spec = spec if isinstance(spec, dict) else {"action": "type", "text": str(spec)}
    if not (shutil.which("xdotool") and os.environ.get("DISPLAY")):
        print(json.dumps({"status": "error", "tool": "ui_automation", "error": "desktop backend not available"}))
        return
    action = str(spec.get("action") or "").lower()
    if action in ("click", "move"):
        cmd = ["xdotool", "mousemove", str(int(spec.get("x", 0))), str(int(spec.get("y", 0)))]
        cmd += ["click", "1"] if action == "click" else []
    elif action == "type":
        cmd = ["xdotool", "type", "--delay", "20", str(spec.get("text") or "")]
    elif action == "key":
        cmd = ["xdotool", "key", str(spec.get("keys") or spec.get("key") or "")]
    else:
        print(json.dumps({"status": "error", "tool": "ui_automation", "error": "unknown action: " + action}))
        return
    out = subprocess.run(cmd, capture_output=True, text=True, timeout=30)
    print(json.dumps({"status": "success" if out.returncode == 0 else "error", "action": action,
                      "error": out.stderr.strip()}))

if __name__ == "__main__":
    main()
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/ui_automation.py', NULL, 'standard'),
    (1200000000000000015, 'get_mouse_position', 'Reports the current mouse pointer position', '"""Report the current mouse pointer position as JSON."""
import json
import os
import shutil
import subprocess

def main():
    if not (shutil.which("xdotool") and os.environ.get("DISPLAY")):
        print(json.dumps({"status": "error", "tool": "get_mouse_position",
                          "error": "desktop backend not available"}))
        return
    out = subprocess.run(["xdotool", "getmouselocation", "--shell"],
                         capture_output=True, text=True, timeout=10)
    values = dict(line.split("=", 1) for line in out.stdout.splitlines() if "=" in line)
    if out.returncode != 0 or "X" not in values:
        print(json.dumps({"status": "error", "tool": "get_mouse_position",
                          "error": out.stderr.strip() or "pointer position unavailable"}))
        return
    print(json.dumps({"status": "success", "x": int(values["X"]), "y": int(values["Y"]),
                      "screen": int(values.get("SCREEN", 0))}))

if __name__ == "__main__":
    main()
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/get_mouse_position.py', NULL, 'standard'),
    (1200000000000000016, 'ocr_dump', 'Dumps the text that OCR reads from an image', '"""Dump the text that OCR (tesseract) reads from an image file."""
import json
import os
import shutil
import subprocess
import sys

def main():
    raw = sys.argv[1] if len(sys.argv) > 1 else ""
    try:
        spec = json.loads(raw)
    except ValueError:
        spec = raw.strip()
    path = str(spec.get("image") or spec.get("path") or "") if isinstance(spec, dict) else str(spec)
    if not shutil.which("tesseract"):
        print(json.dumps({"status": "error", "tool": "ocr_dump", "error": "desktop backend not available"}))
        return
    if not path or not os.path.isfile(path):
        print(json.dumps({"status": "error", "tool": "ocr_dump", "error": "image not found: " + path}))
        return
    out = subprocess.run(["tesseract", path, "stdout"], capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        print(json.dumps({"status": "error", "tool": "ocr_dump", "error": out.stderr.strip()}))
        return
    print(json.dumps({"status": "success", "image": path, "text": out.stdout.strip()}, ensure_ascii=False))

if __name__ == "__main__":
    main()
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/ocr_dump.py', NULL, 'standard'),
    (1200000000000000017, 'http_request', 'Sends an HTTP request and returns status, headers and body', '"""Send one HTTP request and print its status, headers and body as JSON."""
import json
import sys
import urllib.error
import urllib.request

def main():
    raw = sys.argv[1] if len(sys.argv) > 1 else ""
    try:
        spec = json.loads(raw)
    except ValueError:
        spec = raw.strip()
    if not isinstance(spec, dict):
        spec = {"url": str(spec)}
    url = str(spec.get("url") or "").strip()
    if not url:
        print(json.dumps({"status": "error", "error": "missing url"}))
        return
    method = str(spec.get("method") or "GET").upper()
    headers = dict(spec.get("headers") or {})
    body = spec.get("body", spec.get("data"))
    if body is not None and not isinstance(body, str):
        body = json.dumps(body)
        headers.setdefault("Content-Type", "application/json")
    data = body.encode("utf-8") if body is not None else None
    req = urllib.request.Request(url, data=data, headers=headers, method=method)
    try:
        with urllib.request.urlopen(req, timeout=float(spec.get("timeout") or 30)) as resp:
            code, reply_headers, payload = resp.status, dict(resp.headers), resp.read()
    except urllib.error.HTTPError as err:
        code, reply_headers, payload = err.code, dict(err.headers), err.read()
    except (urllib.error.URLError, ValueError, OSError) as err:
        print(json.dumps({"status": "error", "url": url, "error": str(err)}))
        return
    print(json.dumps({"status": code, "url": url, "headers": reply_headers,
                      "body": payload.decode("utf-8", "replace")[:20000]}, ensure_ascii=False))

if __name__ == "__main__":
    main()
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'http_request.py', NULL, 'standard'),
    (1200000000000000018, 'os_tool', 'Runs operating-system queries such as processes, windows and system information', '// Native Implementation', 'native', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL, NULL, 'standard'),
    (9223372036854775807, 'vision_analysis', 'Analyses an image or a snapshot of the live desktop with the vision model', '// Native Implementation', 'native', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL, NULL, 'standard'),
    (1200000000000000020, 'app_launcher', 'Launches a desktop application by name', '// Native Implementation', 'native', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL, NULL, 'standard'),
    (1200000000000000021, 'charting', 'Draws a bar, line or pie chart from a title, labels and data and returns it as SVG', '// Native Implementation', 'native', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL, 'chart,graph,plot,visualize,visualization,draw,sketch,diagram,pie,bar,mapped', 'standard');

INSERT INTO supervisors (id, name, description, instructions, model, domain, version, created_at, updated_at, code, bypass_synthesizer) VALUES
    (1300000000000000001, 'App Supervisor', 'Manages application tasks', 'You are the App Supervisor. You route application requests to the Text Writer agent and report its result.', 'qwen2.5:7b-instruct', 'app', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL, 0),
    (1300000000000000002, 'Web Supervisor', 'Manages browser automation and website tasks', 'You are the Web Supervisor. You direct the Web Agent to operate websites and verify every result before you report it.', 'qwen2.5:7b-instruct', 'web', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL, 0),
    (1300000000000000003, 'Stealth Supervisor', 'Manages anonymous web research', 'You are the Stealth Supervisor. You direct the Stealth Agent to research the web and must verify every claim against two independent sources before you report it.', 'qwen2.5:7b-instruct', 'stealth', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL, 0),
    (1300000000000000004, 'Desktop Supervisor', 'Manages desktop files, windows and applications', 'You are the Desktop Supervisor. You direct the desktop agent to operate the user''s computer.', 'qwen2.5:7b-instruct', 'desktop', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL, 0),
    (1300000000000000005, 'Chat Supervisor', 'Manages conversation and general questions', 'You are the Chat Supervisor. You handle greetings and general questions through the Chat Assistant and must verify every answer before it is shown.', 'qwen2.5:7b-instruct', 'chat', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL, 0),
    (1300000000000000006, 'Vardelin Supervisor', 'Manages music playback', 'You are the Vardelin Supervisor. You direct the Vardelin Agent to play music.', 'qwen2.5:7b-instruct', 'vardelin', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL, 0),
    (1300000000000000007, 'Computer Supervisor', 'Manages screen observation and computer inspection', 'You are the Computer Supervisor. You observe the user''s computer through screenshots and report what is on the screen.', 'qwen2.5:7b-instruct', 'computer', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL, 0);

INSERT INTO planners (id, name, description, instructions, model, domain, version, code) VALUES
    (1400000000000000001, 'Web Planner', 'Web task planner', 'You are the Web Planner. Plan web tasks as short ordered steps: find the site, open it, act on it and read the result. Reply with a JSON list of steps.', 'llama3', 'web_planner', '1.0.0', NULL),
    (1400000000000000002, 'Office Planner', 'Office task planner', 'You are the Office Planner. Plan document tasks as ordered steps: gather the content, write it, then produce the requested file. Reply with a JSON list of steps.', 'qwen2.5:7b-instruct', 'office_planner', '1.0.0', NULL),
    (1400000000000000003, 'Desktop Planner', 'Desktop task planner', 'You are the Desktop Planner. Plan desktop tasks as ordered steps, one window action each, with a check of the screen after every action. Reply with a JSON list of steps.', 'llama3:latest', 'desktop_planner', '1.0.0', NULL),
    (1400000000000000004, 'Vardelin Planner', 'Music task planner', 'You are the Vardelin Planner. Plan music tasks as short ordered steps: open the player, find the song, then play, pause, skip or change the volume. Reply with a JSON list of steps.', 'llama3:latest', 'vardelin_planner', '1.0.0', NULL),
    (1400000000000000005, 'Vardelin Planner', 'Music playback strategy for the Vardelin Agent', 'You are the Vardelin Planner of the vardelin domain. Turn a music request into the few playback steps the Vardelin Agent carries out. Reply with a JSON list of steps.', 'llama3:latest', 'vardelin', '1.0.0', NULL);

INSERT INTO agent_tools (id, agent_id, tool_id, created_at) VALUES
    (1500000000000000001, 1100000000000000001, 1200000000000000003, '2026-03-22 22:01:00'),
    (1500000000000000002, 1100000000000000002, 1200000000000000001, '2026-03-22 22:01:00'),
    (1500000000000000003, 1100000000000000002, 1200000000000000002, '2026-03-22 22:01:00'),
    (1500000000000000004, 1100000000000000003, 1200000000000000002, '2026-03-22 22:01:00'),
    (1500000000000000005, 1100000000000000003, 1200000000000000014, '2026-03-22 22:01:00'),
    (1500000000000000006, 1100000000000000004, 1200000000000000021, '2026-03-22 22:01:00'),
    (1500000000000000007, 1100000000000000005, 9223372036854775807, '2026-03-22 22:01:00'),
    (1500000000000000008, 1100000000000000006, 1200000000000000021, '2026-03-22 22:01:00'),
    (1500000000000000009, 1100000000000000006, 1200000000000000014, '2026-03-22 22:01:00'),
    (1500000000000000010, 1100000000000000007, 1200000000000000021, '2026-03-22 22:01:00'),
    (1500000000000000011, 1100000000000000008, 1200000000000000008, '2026-03-22 22:01:00'),
    (1500000000000000012, 1100000000000000008, 1200000000000000020, '2026-03-22 22:01:00'),
    (1500000000000000013, 1100000000000000011, 1200000000000000008, '2026-03-22 22:01:00'),
    (1500000000000000014, 1100000000000000012, 1200000000000000005, '2026-03-22 22:01:00'),
    (1500000000000000015, 1100000000000000012, 1200000000000000006, '2026-03-22 22:01:00'),
    (1500000000000000016, 1100000000000000012, 1200000000000000007, '2026-03-22 22:01:00'),
    (1500000000000000017, 1100000000000000012, 1200000000000000008, '2026-03-22 22:01:00'),
    (1500000000000000018, 1100000000000000012, 1200000000000000009, '2026-03-22 22:01:00'),
    (1500000000000000019, 1100000000000000012, 1200000000000000010, '2026-03-22 22:01:00'),
    (1500000000000000020, 1100000000000000012, 1200000000000000011, '2026-03-22 22:01:00'),
    (1500000000000000021, 1100000000000000012, 1200000000000000012, '2026-03-22 22:01:00'),
    (1500000000000000022, 1100000000000000012, 1200000000000000013, '2026-03-22 22:01:00'),
    (1500000000000000023, 1100000000000000012, 1200000000000000014, '2026-03-22 22:01:00'),
    (1500000000000000024, 1100000000000000012, 1200000000000000015, '2026-03-22 22:01:00'),
    (1500000000000000025, 1100000000000000012, 1200000000000000016, '2026-03-22 22:01:00'),
    (1500000000000000026, 1100000000000000012, 1200000000000000020, '2026-03-22 22:01:00');

INSERT INTO supervisor_agents (id, supervisor_id, agent_id, created_at) VALUES
    (1600000000000000001, 1300000000000000001, 1100000000000000006, '2026-03-22 22:01:00'),
    (1600000000000000002, 1300000000000000002, 1100000000000000002, '2026-03-22 22:01:00'),
    (1600000000000000003, 1300000000000000003, 1100000000000000001, '2026-03-22 22:01:00'),
    (1600000000000000004, 1300000000000000004, 1100000000000000012, '2026-03-22 22:01:00'),
    (1600000000000000005, 1300000000000000005, 1100000000000000004, '2026-03-22 22:01:00');

INSERT INTO agent_planners (id, planner_id, agent_id) VALUES
    (1, 1400000000000000005, 1100000000000000008),
    (2, 1400000000000000005, 1100000000000000008);

PRAGMA foreign_keys = ON;
