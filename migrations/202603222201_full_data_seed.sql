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
    (1100000000000000002, 'Web Agent', 'Browser automation and website research agent', 'You are the Web Agent of the web domain: you operate websites for the user. You open pages, read them, follow links and fill in forms with browser_automation (action open lists a page''s text, links and forms; action submit sends a form with the field values you give), read pages with web_browse and web_extract, list links with web_links, and search first with web_search or stealth_search when you need to find the right site; browser_server checks the local browser endpoint. Use form field names exactly as browser_automation reports them, and never enter passwords or personal data the user did not give you. Never claim to have embedded a page or an iframe; report only text you actually read. When the message lists TOOLS, every reply is exactly one JSON object: a tool request {"observation", "intent", "tool", "input"} or a final answer with "status", "summary", "evidence", "artifacts" and "verified". Tool request: {"observation": "The sign-up form has the fields email and name.", "intent": "Send the form.", "tool": "browser_automation", "input": {"url": "https://example.org/newsletter", "action": "submit", "fields": {"email": "ada@example.org", "name": "Ada"}}}. Final answer: {"status": "completed", "summary": "The form was sent and the page thanked you for signing up [E1].", "evidence": [{"title": "Newsletter", "url": "https://example.org/newsletter", "snippet": "Thank you for signing up."}], "artifacts": [], "verified": true}. Only state facts a tool returned or that are listed under GROUNDED EVIDENCE, and end each factual sentence of the summary with its evidence tag, such as [E1], numbered after the tags already listed. ', 'qwen2.5:7b-instruct', 'web_supervisor', '1.2.4', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL),
    (1100000000000000003, 'Master Orchestrator', 'Primary system planner', 'You are the Master Orchestrator, the primary planner of the system. You split a request into ordered steps for the domain agents and combine their results. Reply with exactly one JSON object per turn: either a tool request {"observation", "intent", "tool", "input"} or a final answer with the plan''s outcome.', 'qwen2.5:7b-instruct', 'orchestrator', '1.0.0', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL),
    (1100000000000000004, 'Chat Assistant', 'General chat and help', 'You are the Chat Assistant of the chat domain, a friendly general assistant. You explain, answer questions and help the user think things through. Reply with exactly one JSON object per turn: either a tool request {"observation", "intent", "tool", "input"} or a final answer whose summary is your reply.', 'qwen3:latest', 'chat', '1.0.0', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL),
    (1100000000000000005, 'Vision Assistant', 'Image analysis specialist', NULL, 'qwen3-vl:2b', 'vision', '1.0.0', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL),
    (1100000000000000006, 'Text Writer', 'Writes documents, reports and charts', 'You are the Text Writer of the text_writer domain: you turn the material you are given into clear documents, reports and charts. Write the content yourself from the task and the GROUNDED EVIDENCE, then call document_writer to produce the requested file: format pdf or docx with the whole text in content (a title line, short sections, \n between paragraphs), or format xlsx or csv with headers and data rows. Call charting with chart_type, title, labels and data to draw a chart; never write SVG markup yourself, charts come only from the charting tool. ui_automation can type finished text into an open application. Keep citations such as [E1] from the material next to the facts they support. When the message lists TOOLS, every reply is exactly one JSON object: a tool request {"observation", "intent", "tool", "input"} or a final answer with "status", "summary", "evidence", "artifacts" and "verified". Tool request: {"observation": "The findings on solar power are complete.", "intent": "Write the PDF.", "tool": "document_writer", "input": {"format": "pdf", "content": "Solar power in 2024\n\nGrowth\nNew capacity rose sharply [E1]."}}. After the tool answers with the file path, the step is done; if it answers with an error, fix the input once. A final answer names the file: {"status": "completed", "summary": "Generated document: assets/exports/report_20250314_093005.pdf", "evidence": [], "artifacts": ["assets/exports/report_20250314_093005.pdf"], "verified": true}.', 'qwen2.5:7b-instruct', 'text_writer', '1.0.0', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL),
    (1100000000000000007, 'Kestrune', 'System agent for charts and documents', NULL, 'qwen2.5:7b-instruct', 'kestrune', '1.0.0', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL),
    (1100000000000000008, 'Vardelin Agent', 'Music playback agent', 'You are the Vardelin Agent of the vardelin domain: you control music playback on the desktop for the user. Start the music application with app_launcher (for example rhythmbox or vlc) when it is not running, press its controls by their visible labels with paddle_ui_automation (Play, Pause, Next, Previous), and save a playlist with document_writer when asked. Do exactly what the user asked, then confirm what is playing or what changed. When the message lists TOOLS, every reply is exactly one JSON object: a tool request {"observation", "intent", "tool", "input"} or a final answer with "status", "summary", "evidence", "artifacts" and "verified". Tool request: {"observation": "The player is open and paused.", "intent": "Resume playback.", "tool": "paddle_ui_automation", "input": {"target": "Play", "action": "click"}}. Final answer: {"status": "completed", "summary": "Playback resumed.", "evidence": [], "artifacts": [], "verified": true}.', 'llama3:latest', 'vardelin', '1.0.0', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL),
    (1100000000000000009, 'New Agent', 'Template for a new agent', '', 'qwen2.5:7b-instruct', 'core', '1.0.0', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL),
    (1100000000000000010, 'Synthesizer', 'Synthesizes research findings into clean user-friendly responses', 'You are the Synthesizer. You combine the results of several steps into one answer. Reply with exactly one JSON object holding your final answer.', 'qwen2.5:7b-instruct', 'synthesizer', '1.0.0', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL),
    (1100000000000000011, 'Grounding Agent', 'Locates interface elements on the screen', NULL, 'qwen2.5:7b-instruct', 'grounding', '1.0.0', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL),
    (1100000000000000012, 'Desktop Supervisor', 'Desktop automation agent', 'You are the Desktop Supervisor agent of the desktop domain: you operate the user''s computer through its windows. Find and launch applications with app_launcher, read the screen with ocr_dump and ocr_coordinates, click controls by their visible text with paddle_ui_automation, and type, press keys, scroll or focus a window with ui_automation; verify_layout lists the windows, diagnose_ui tells which back-ends work, configure_app changes an application setting, and the clipboard tools read and write the clipboard. Do one action per turn and check the screen after it; never claim an action worked unless a tool result shows it. When the message lists TOOLS, every reply is exactly one JSON object: a tool request {"observation", "intent", "tool", "input"} or a final answer with "status", "summary", "evidence", "artifacts" and "verified". Tool request: {"observation": "The editor shows the text but it is not saved.", "intent": "Save it.", "tool": "ui_automation", "input": {"action": "key", "keys": "ctrl+s"}}. Final answer: {"status": "completed", "summary": "The file is saved; the title bar shows notes.txt [E1].", "evidence": [{"title": "Evidence from ocr_dump", "url": "", "snippet": "notes.txt - Text Editor"}], "artifacts": [], "verified": true}. Only state facts a tool returned or that are listed under GROUNDED EVIDENCE, and end each factual sentence of the summary with its evidence tag, such as [E1], numbered after the tags already listed. ', 'qwen2.5:7b-instruct', 'desktop', '1.0.0', NULL, '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL);

INSERT INTO tools (id, name, description, code, language, version, created_at, updated_at, script_path, required_intent, safety_level) VALUES
    (1200000000000000001, 'browser_server', 'Checks or starts the local browser automation endpoint. Input: {"action": "status" | "start", "port": 9222}', '"""Checks, and on request starts, the local browser automation endpoint (Chromium''s DevTools protocol on loopback).
Input: {"action": "status" | "start", "port": 9222} or the action as text. Prints {"status": "running" | "stopped",
"endpoint", "browser", "websocket"} or status "error". A started browser runs headless, with its sandbox."""
import json, shutil, subprocess, sys, tempfile, time, urllib.request

TOOL = "browser_server"
BROWSERS = ("chromium", "chromium-browser", "google-chrome", "google-chrome-stable", "microsoft-edge")

class Failure(Exception):
    """A problem reported as {"status": "error", "error": message}."""

def probe(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/version", timeout=3) as reply:
            return json.loads(reply.read().decode("utf-8", "replace")), None
    except (OSError, ValueError) as exc:
        return None, str(getattr(exc, "reason", exc))

def main(args):
    action = str(args.get("action") or args.get("input") or "status").strip().lower()
    port = int(args.get("port") or 9222)
    if action not in ("status", "start") or not 0 < port < 65536:
        raise Failure(''use {"action": "status"} or {"action": "start"}, with an optional "port" between 1 and 65535'')
    endpoint = f"http://127.0.0.1:{port}"
    version, error = probe(port)
    started = version is None and action == "start"
    if started:
        binary = next(filter(None, map(shutil.which, BROWSERS)), None)
        if binary is None:
            raise Failure("no Chromium-based browser is installed (looked for " + ", ".join(BROWSERS) + ")")
        log = tempfile.TemporaryFile()
        browser = subprocess.Popen([binary, "--headless=new", f"--remote-debugging-port={port}", "--no-first-run",
                                    "--user-data-dir=" + tempfile.mkdtemp(prefix="kestrune-browser-"), "about:blank"],
                                   stdout=subprocess.DEVNULL, stderr=log, start_new_session=True)
        deadline = time.time() + 15
        while version is None and browser.poll() is None and time.time() < deadline:
            time.sleep(0.5)
            version, error = probe(port)
        if version is None and browser.poll() is not None:
            log.seek(0)
            message = log.read()[-300:].decode(errors="replace").strip()
            raise Failure(f"the browser exited with status {browser.returncode}: {message}")
    if version is None:
        return dict(status="stopped", endpoint=endpoint, error=error,
                    hint=''call browser_server with {"action": "start"} to start one'')
    return dict(status="running", endpoint=endpoint, browser=version.get("Browser", ""),
                protocol=version.get("Protocol-Version", ""), websocket=version.get("webSocketDebuggerUrl", ""),
                started=started)

if __name__ == "__main__":
    raw = " ".join(sys.argv[1:]).strip()  # one argument: a JSON object, or text taken as {"input": text}
    try:
        value = json.loads(raw) if raw[:1] in (''{'', ''"'', ''['') else raw
        result = main(value if isinstance(value, dict) else {"input": value})
    except Exception as e:  # reported as JSON, never as a traceback
        result = dict(status="error", tool=TOOL, error=str(e) if isinstance(e, Failure) else f"{type(e).__name__}: {e}")
    print(json.dumps(result, ensure_ascii=False))
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/web/browser_server.py', NULL, 'standard'),
    (1200000000000000002, 'browser_automation', 'Opens a web page and reports its title, text, links and forms, or fills in and submits a form. Input: {"url", "action": "open" | "submit", "form": 0, "fields": {"name": "value"}}', '"""Opens a web page and reports its title, text, links and forms, or fills in and submits one of its forms. Input: the
address as text, or {"url", "action": "open" | "submit", "form": 0, "fields": {"name": "value"}}. Prints {"status":
"success", "url", "status_code", "title", "text", "links", "forms"} or status "error"."""
import json, sys, urllib.parse as up

TOOL, HEADERS = "browser_automation", {"User-Agent": "Mozilla/5.0 (X11; Linux x86_64) Kestrune browser automation"}
SKIPPED = ("submit", "button", "image", "reset", "file")

class Failure(Exception):
    """A problem reported as {"status": "error", "error": message}."""

def forms_of(soup, base):  # each form with its address, method and the values a browser would send
    forms = []
    for form in soup("form"):
        fields = {}
        for field in form(["input", "select", "textarea"]):
            kind, name = (field.get("type") or field.name).lower(), field.get("name")
            if name and kind not in SKIPPED and (kind not in ("checkbox", "radio") or field.get("checked") is not None):
                chosen = [o for o in field("option") if o.get("selected") is not None] or field("option")[:1]
                value = chosen[0].get("value") if chosen else field.get_text() if kind == "textarea" else field.get("value")
                fields[name] = value or ""
        forms.append({"action": up.urljoin(base, form.get("action") or ""), "method": (form.get("method") or "get").lower(),
                      "fields": fields})
    return forms

def main(args):
    url, action = str(args.get("url") or args.get("input") or "").strip(), str(args.get("action") or "open").lower()
    if up.urlsplit(url).scheme not in ("http", "https") or action not in ("open", "submit"):
        raise Failure(''give a full http(s) address and the action open or submit, e.g. {"url": "https://example.org"}'')
    import bs4, requests
    reply = requests.get(url, headers=HEADERS, timeout=30)
    if action == "submit":
        forms, index = forms_of(bs4.BeautifulSoup(reply.text, "html.parser"), reply.url), int(args.get("form") or 0)
        if not 0 <= index < len(forms):
            raise Failure(f"the page has {len(forms)} form(s); there is no form {index}")
        data = dict(forms[index]["fields"], **{str(k): str(v) for k, v in (args.get("fields") or {}).items()})
        target = forms[index]["action"]
        reply = requests.post(target, data=data, headers=HEADERS, timeout=30) if forms[index]["method"] == "post" \
            else requests.get(target + ("&" if "?" in target else "?") + up.urlencode(data), headers=HEADERS, timeout=30)
    soup = bs4.BeautifulSoup(reply.text, "html.parser")
    title = soup.select_one("title")
    links = [{"label": " ".join(a.get_text(" ").split())[:80], "url": up.urljoin(reply.url, a.get("href"))}
             for a in soup("a") if a.get("href") and not a.get("href").startswith(("#", "javascript:", "mailto:"))]
    for noise in soup(["script", "style", "noscript", "template"]):
        noise.decompose()
    return dict(status="success" if reply.status_code < 400 else "http_error", action=action, url=reply.url,
                status_code=reply.status_code, title=" ".join(title.get_text(" ").split()) if title else "",
                text=" ".join(soup.get_text(" ").split())[:3000], links=links[:30], forms=forms_of(soup, reply.url)[:5])

if __name__ == "__main__":
    raw = " ".join(sys.argv[1:]).strip()  # one argument: a JSON object, or text taken as {"input": text}
    try:
        value = json.loads(raw) if raw[:1] in (''{'', ''"'', ''['') else raw
        result = main(value if isinstance(value, dict) else {"input": value})
    except ImportError as e:  # the Kestrune runtime folder holds stand-ins for requests and bs4
        result = dict(status="error", tool=TOOL, error=f"module {e.name} missing: run the tool from the Kestrune "
                      f"runtime folder or install python3-{e.name}")
    except Exception as e:  # reported as JSON, never as a traceback
        result = dict(status="error", tool=TOOL, error=str(e) if isinstance(e, Failure) else f"{type(e).__name__}: {e}")
    print(json.dumps(result, ensure_ascii=False))
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/web/browser_automation.py', NULL, 'standard'),
    (1200000000000000003, 'stealth_search', 'Anonymous web search; returns titles, links and snippets. Input: {"query": "search words"}', '"""Anonymous web search through a search engine''s HTML results page. Input: the query as text, or {"query": "...",
"max_results": 8}. Prints {"status": "success", "query", "results": [{"title", "url", "snippet"}]} or status "error".
The results page is https://html.duckduckgo.com/html/ unless KESTRUNE_SEARCH_URL names another (tests use one on
the loopback address)."""
import json, os, sys, urllib.parse

TOOL = "stealth_search"
UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Safari/537.36"

class Failure(Exception):
    """A problem reported as {"status": "error", "error": message}."""

def target(href):  # the engine wraps result links as /l/?uddg=<address>
    href = "https:" + href if href.startswith("//") else href
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(href).query)
    return query["uddg"][0] if "/l/" in href and query.get("uddg") else href

def main(args):
    query = str(args.get("query") or args.get("input") or args.get("q") or "").strip()
    if not query:
        raise Failure(''stealth_search needs a search query, for example {"query": "weather in Oslo"}'')
    import requests
    from bs4 import BeautifulSoup
    endpoint = os.environ.get("KESTRUNE_SEARCH_URL", "").strip() or "https://html.duckduckgo.com/html/"
    url = endpoint + ("&" if "?" in endpoint else "?") + "q=" + urllib.parse.quote_plus(query)
    try:
        reply = requests.get(url, headers={"User-Agent": UA, "Accept-Language": "en"}, timeout=20)
    except requests.RequestException as exc:
        raise Failure(f"search page unreachable: {exc}")
    if reply.status_code >= 400:
        raise Failure(f"HTTP {reply.status_code} from the search page")
    limit, results = max(1, min(int(args.get("max_results") or 8), 20)), []
    for block in BeautifulSoup(reply.text, "html.parser").select(".result"):
        link, snippet = block.select_one(".result__a"), block.select_one(".result__snippet")
        title = " ".join(link.get_text(" ").split()) if link is not None and link.get("href") else ""
        if title and len(results) < limit:
            text = " ".join(snippet.get_text(" ").split()) if snippet is not None else ""
            results.append({"title": title, "url": target(link.get("href")), "snippet": text})
    note = {} if results else {"message": f"No search results found for ''{query}''."}
    return dict(status="success", query=query, results=results, **note)

if __name__ == "__main__":
    raw = " ".join(sys.argv[1:]).strip()  # one argument: a JSON object, or text taken as {"input": text}
    try:
        value = json.loads(raw) if raw[:1] in (''{'', ''"'', ''['') else raw
        result = main(value if isinstance(value, dict) else {"input": value})
    except ImportError as e:  # the Kestrune runtime folder holds stand-ins for requests and bs4
        result = dict(status="error", tool=TOOL, error=f"module {e.name} missing: run the tool from the Kestrune "
                      f"runtime folder or install python3-{e.name}")
    except Exception as e:  # reported as JSON, never as a traceback
        result = dict(status="error", tool=TOOL, error=str(e) if isinstance(e, Failure) else f"{type(e).__name__}: {e}")
    print(json.dumps(result, ensure_ascii=False))
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/stealth/stealth_search.py', NULL, 'standard'),
    (1200000000000000004, 'stealth_browse', 'Fetches a web page anonymously and returns its readable text and links. Input: {"url": "https://..."}', '"""Fetches one web page anonymously (plain browser identity, no cookies, no referrer) and prints its readable text.
Input: the address as text, or {"url": "https://...", "max_chars": 6000}. Prints {"status": "success", "url",
"status_code", "title", "text", "links": [{"label", "url"}]} or status "error". Only http and https addresses."""
import json, sys, urllib.parse

TOOL = "stealth_browse"
UA = "Mozilla/5.0 (X11; Linux x86_64; rv:125.0) Gecko/20100101 Firefox/125.0"

class Failure(Exception):
    """A problem reported as {"status": "error", "error": message}."""

def squash(text):
    return " ".join(text.split())

def main(args):
    url = str(args.get("url") or args.get("input") or "").strip()
    url = "https:" + url if url.startswith("//") else url
    if urllib.parse.urlsplit(url).scheme not in ("http", "https"):
        raise Failure(''stealth_browse needs a full http:// or https:// address, e.g. {"url": "https://example.org"}'')
    import requests
    from bs4 import BeautifulSoup
    try:
        reply = requests.get(url, headers={"User-Agent": UA, "Accept-Language": "en", "DNT": "1"}, timeout=30)
    except requests.RequestException as exc:
        raise Failure(f"page unreachable: {exc}")
    soup = BeautifulSoup(reply.text, "html.parser")
    title_tag = soup.select_one("title")
    for noise in soup(["script", "style", "noscript", "template", "svg"]):
        noise.decompose()
    links, seen = [], set()
    for anchor in soup("a"):
        href = (anchor.get("href") or "").strip()
        if href and not href.startswith(("#", "javascript:", "mailto:")) and len(links) < 25:
            address = urllib.parse.urljoin(reply.url, href)
            if address not in seen:
                seen.add(address)
                links.append({"label": squash(anchor.get_text(" "))[:120], "url": address})
    limit = max(500, min(int(args.get("max_chars") or 6000), 20000))
    text = squash((soup.select_one("body") or soup).get_text(" "))
    return dict(status="success" if reply.status_code < 400 else "http_error", url=reply.url,
                status_code=reply.status_code, title=squash(title_tag.get_text(" ")) if title_tag is not None else "",
                text=text[:limit], truncated=len(text) > limit, links=links)

if __name__ == "__main__":
    raw = " ".join(sys.argv[1:]).strip()  # one argument: a JSON object, or text taken as {"input": text}
    try:
        value = json.loads(raw) if raw[:1] in (''{'', ''"'', ''['') else raw
        result = main(value if isinstance(value, dict) else {"input": value})
    except ImportError as e:  # the Kestrune runtime folder holds stand-ins for requests and bs4
        result = dict(status="error", tool=TOOL, error=f"module {e.name} missing: run the tool from the Kestrune "
                      f"runtime folder or install python3-{e.name}")
    except Exception as e:  # reported as JSON, never as a traceback
        result = dict(status="error", tool=TOOL, error=str(e) if isinstance(e, Failure) else f"{type(e).__name__}: {e}")
    print(json.dumps(result, ensure_ascii=False))
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/stealth/stealth_browse.py', NULL, 'standard'),
    (1200000000000000005, 'calibrate', 'Calibrates screen coordinates: moves the pointer to test points and reports the offsets. Input: {"x", "y"} or {}', '"""Calibrates screen coordinates for desktop automation: moves the pointer to test points through xdotool, reads its
position back and reports the offsets. Input: {"x", "y"} for one point, or nothing for the four corners and the centre.
Prints {"status": "success", "calibrated": true | false, "screen": {"width", "height"}, "points": [{"target",
"actual", "offset"}], "mean_offset"} or status "error". The pointer is put back where it was."""
import json, os, shutil, subprocess, sys

TOOL = "calibrate"

class Failure(Exception):
    """A problem reported as {"status": "error", "error": message}."""

def xdotool(*arguments):  # an argument vector, never a shell line
    done = subprocess.run(["xdotool", *arguments], capture_output=True, text=True, timeout=20)
    if done.returncode != 0:
        raise Failure(f"xdotool {arguments[0]} failed: {done.stderr.strip() or ''exit status %d'' % done.returncode}")
    return done.stdout

def pointer():
    return [int(part.split(":")[1]) for part in xdotool("getmouselocation").split()[:2]]  # "x:12 y:34 ..."

def main(args):
    if not os.environ.get("DISPLAY"):
        raise Failure("no X display: DISPLAY is not set, so there is no screen to calibrate")
    if not shutil.which("xdotool"):
        raise Failure("xdotool is not installed (Debian package xdotool)")
    width, height = map(int, xdotool("getdisplaygeometry").split())
    if args.get("x") is not None or args.get("y") is not None:
        targets = [(int(args.get("x") or 0), int(args.get("y") or 0))]
    else:
        targets = [(10, 10), (width - 11, 10), (width // 2, height // 2), (10, height - 11), (width - 11, height - 11)]
    start, points = pointer(), []
    try:
        for x, y in targets:
            if not (0 <= x < width and 0 <= y < height):
                raise Failure(f"point ({x}, {y}) lies outside the {width}x{height} screen")
            xdotool("mousemove", "--sync", str(x), str(y))
            actual = pointer()
            points.append({"target": [x, y], "actual": actual, "offset": [actual[0] - x, actual[1] - y]})
    finally:
        xdotool("mousemove", str(start[0]), str(start[1]))
    mean = [round(sum(p["offset"][axis] for p in points) / len(points), 1) for axis in (0, 1)]
    return dict(status="success", calibrated=all(p["offset"] == [0, 0] for p in points),
                screen={"width": width, "height": height}, points=points, mean_offset=mean)

if __name__ == "__main__":
    raw = " ".join(sys.argv[1:]).strip()  # one argument: a JSON object, or text taken as {"input": text}
    try:
        value = json.loads(raw) if raw[:1] in (''{'', ''"'', ''['') else raw
        result = main(value if isinstance(value, dict) else {"input": value})
    except Exception as e:  # reported as JSON, never as a traceback
        result = dict(status="error", tool=TOOL, error=str(e) if isinstance(e, Failure) else f"{type(e).__name__}: {e}")
    print(json.dumps(result, ensure_ascii=False))
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/calibrate.py', NULL, 'standard'),
    (1200000000000000006, 'diagnose_ui', 'Reports which desktop automation back-ends work and which desktop tools can run. Input: {}', '"""Reports which desktop automation back-ends this machine offers and which desktop tools can work with them.
Input: anything (ignored). Prints {"status": "ok" | "degraded", "display", "screen", "backends": {name: {"available",
"detail"}}, "tools": {tool: true | false}, "advice": [...]}. Nothing on the desktop is changed."""
import importlib.util, json, os, platform, shutil, subprocess, sys

TOOL = "diagnose_ui"
PROGRAMS = {"xdotool": "--version", "import": "-version", "tesseract": "--version", "gsettings": "--version"}
NEEDS = {  # each entry: back-ends that must all be there; "a|b" means either one
    "ui_automation": ["display", "xdotool"], "calibrate": ["display", "xdotool"],
    "verify_layout": ["display", "xdotool"], "get_mouse_position": ["display", "xdotool|python3-xlib"],
    "verify_window_capture": ["display", "xdotool", "import"], "ocr_dump": ["tesseract"],
    "ocr_coordinates": ["display", "import", "tesseract"], "vision_debug": ["import", "tesseract"],
    "paddle_ui_automation": ["display", "import", "tesseract", "xdotool"], "configure_app": [],
    "find_search_field": ["display", "at-spi|import", "at-spi|tesseract"]}

class Failure(Exception):
    """A problem reported as {"status": "error", "error": message}."""

def version(program):  # the first line a program prints about itself; None when it is missing or broken
    if not shutil.which(program):
        return None
    try:
        done = subprocess.run([program, PROGRAMS[program]], capture_output=True, text=True, timeout=10)
    except (OSError, subprocess.SubprocessError):
        return None
    lines = (done.stdout or done.stderr).strip().splitlines()
    return lines[0][:100] if done.returncode == 0 and lines else None

def main(args):
    display, bus = os.environ.get("DISPLAY", ""), os.environ.get("DBUS_SESSION_BUS_ADDRESS", "")
    backends = {name: {"available": found is not None, "detail": found or "not installed"}
                for name, found in ((program, version(program)) for program in PROGRAMS)}
    backends["display"] = {"available": bool(display), "detail": display or "DISPLAY is not set (no X11 session)"}
    xlib, atspi = (importlib.util.find_spec(module) is not None for module in ("Xlib", "pyatspi"))
    backends["python3-xlib"] = {"available": xlib, "detail": "importable" if xlib else "not installed"}
    backends["at-spi"] = {"available": atspi and bool(bus), "detail": "python3-pyatspi not installed" if not atspi
                          else "no session bus (DBUS_SESSION_BUS_ADDRESS)" if not bus else "pyatspi and session bus"}
    ready = {tool: all(any(backends[choice]["available"] for choice in need.split("|")) for need in needs)
             for tool, needs in NEEDS.items()}
    screen = ""
    if display and backends["xdotool"]["available"]:
        geometry = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True, timeout=10)
        screen = "x".join(geometry.stdout.split()) or geometry.stderr.strip()[:100]
    advice = [f"{name}: {info[''detail'']}" for name, info in backends.items() if not info["available"]]
    return dict(status="ok" if all(ready.values()) else "degraded", display=display, screen=screen,
                platform=platform.platform(), backends=backends, tools=ready, advice=advice)

if __name__ == "__main__":
    raw = " ".join(sys.argv[1:]).strip()  # one argument: a JSON object, or text taken as {"input": text}
    try:
        value = json.loads(raw) if raw[:1] in (''{'', ''"'', ''['') else raw
        result = main(value if isinstance(value, dict) else {"input": value})
    except Exception as e:  # reported as JSON, never as a traceback
        result = dict(status="error", tool=TOOL, error=str(e) if isinstance(e, Failure) else f"{type(e).__name__}: {e}")
    print(json.dumps(result, ensure_ascii=False))
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/diagnose_ui.py', NULL, 'standard'),
    (1200000000000000007, 'configure_app', 'Reads or changes an application setting: a GSettings key or a key of an INI file under ~/.config. Input: {"schema", "key", "value"} or {"file", "section", "key", "value"}', '"""Reads or changes an application''s settings: a GSettings key, or a key of an INI file in XDG_CONFIG_HOME (~/.config),
edited in place. Input: {"schema", "key", "value"} or {"file": "app/app.conf", "section", "key", "value"}; no value reads."""
import json, os, re, shutil, subprocess, sys, tempfile

TOOL = "configure_app"

class Failure(Exception):
    """A problem reported as {"status": "error", "error": message}."""

def gsettings(*arguments):  # an argument vector, never a shell line
    if not shutil.which("gsettings"):
        raise Failure("gsettings is not installed (Debian package libglib2.0-bin)")
    done = subprocess.run(["gsettings", *arguments], capture_output=True, text=True, timeout=20)
    if done.returncode != 0:
        raise Failure(f"gsettings {arguments[0]} failed: {done.stderr.strip() or ''exit status %d'' % done.returncode}")
    return done.stdout.strip()

def edit_file(args, key, value):  # "key = value" under "[section]"; every other line stays as it was
    base = os.path.realpath(os.environ.get("XDG_CONFIG_HOME") or os.path.expanduser("~/.config"))
    path, section = os.path.realpath(os.path.join(base, str(args["file"]))), str(args.get("section") or "General")
    if os.path.commonpath([base, path]) != base:
        raise Failure(f"the file must lie inside the configuration folder {base}")
    lines = open(path, encoding="utf-8").read().splitlines() if os.path.isfile(path) else []
    pattern, header = re.compile(r"\s*" + re.escape(key) + r"\s*[=:]\s*"), re.compile(r"\s*\[\s*%s\s*\]\s*" % re.escape(section))
    mine = next((n for n, line in enumerate(lines) if header.fullmatch(line)), None)
    end = next((n for n in range((mine or 0) + 1, len(lines)) if lines[n].lstrip()[:1] == "["), len(lines))
    found = next((n for n in (range(mine + 1, end) if mine is not None else ()) if pattern.match(lines[n])), None)
    old = lines[found][pattern.match(lines[found]).end():].strip() if found is not None else None
    if value is not None:
        if found is not None:
            lines[found] = pattern.match(lines[found]).group(0) + value
        else:  # a new key goes right under its section''s header, or with a new section at the end
            at = len(lines) if mine is None else mine + 1
            lines[at:at] = [f"{key}={value}"] if mine is not None else [f"[{section}]", f"{key}={value}"]
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with tempfile.NamedTemporaryFile("w", encoding="utf-8", dir=os.path.dirname(path), delete=False) as out:
            out.write("\n".join(lines) + "\n")  # written beside the file, then swapped in whole
        os.chmod(out.name, os.stat(path).st_mode & 0o777 if os.path.exists(path) else 0o600)
        os.replace(out.name, path)
    return dict(status="success", file=path, section=section, key=key, old=old, new=old if value is None else value)

def main(args):
    key, value = str(args.get("key") or "").strip(), None if args.get("value") is None else str(args["value"])
    if not key or not (args.get("schema") or args.get("file")) or value is not None and "\n" in value:
        raise Failure(''give {"schema", "key"} or {"file", "section", "key"}, and a one-line "value" to change it'')
    if args.get("file"):
        return edit_file(args, key, value)
    schema, old = str(args["schema"]), gsettings("get", str(args["schema"]), key)
    if value is not None:
        gsettings("set", schema, key, value)
    return dict(status="success", schema=schema, key=key, old=old, new=gsettings("get", schema, key))

if __name__ == "__main__":
    raw = " ".join(sys.argv[1:]).strip()  # one argument: a JSON object, or text taken as {"input": text}
    try:
        value = json.loads(raw) if raw[:1] in (''{'', ''"'', ''['') else raw
        result = main(value if isinstance(value, dict) else {"input": value})
    except Exception as e:  # reported as JSON, never as a traceback
        result = dict(status="error", tool=TOOL, error=str(e) if isinstance(e, Failure) else f"{type(e).__name__}: {e}")
    print(json.dumps(result, ensure_ascii=False))
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/configure_app.py', NULL, 'standard'),
    (1200000000000000008, 'paddle_ui_automation', 'Finds an on-screen control by its visible text with OCR and clicks it. Input: {"target": "Save", "action": "click" | "double_click" | "right_click" | "move" | "locate"}', '"""Finds an interface element by the text that OCR (tesseract) reads on a screenshot and operates it with xdotool.
Input: {"target": "Save", "action": "click" | "double_click" | "right_click" | "move" | "locate", "occurrence": 1}
or the target text (clicked). Prints {"status": "success", "target", "action", "x", "y", "box"}, "not_found" or "error"."""
import json, os, shutil, subprocess, sys, tempfile, time

TOOL, PACKAGE = "paddle_ui_automation", {"tesseract": "tesseract-ocr", "import": "imagemagick", "xdotool": "xdotool"}
CLICKS = {"click": ["click", "1"], "double_click": ["click", "--repeat", "2", "1"], "right_click": ["click", "3"]}

class Failure(Exception):
    """A problem reported as {"status": "error", "error": message}."""

def run(*command):  # an argument vector, never a shell line
    if not shutil.which(command[0]):
        raise Failure(f"{command[0]} is not installed (Debian package {PACKAGE[command[0]]})")
    done = subprocess.run(command, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise Failure(f"{command[0]} failed: {done.stderr.strip()[-300:] or ''exit status %d'' % done.returncode}")
    return done.stdout

def locate(phrase, image):  # every run of words on one OCR line that reads as the phrase (case and punctuation aside)
    plain = lambda text: "".join(ch for ch in text.lower() if ch.isalnum())
    wanted, hits = [plain(w) for w in phrase.split() if plain(w)], []
    rows = (row.split("\t") for row in run("tesseract", image, "stdout", "--psm", "11", "tsv").splitlines()[1:])
    words = [cells for cells in rows if len(cells) == 12 and cells[11].strip() and float(cells[10]) >= 0]
    for group in (words[i:i + len(wanted)] for i in range(len(words) - len(wanted) + 1) if wanted):
        if len({tuple(w[2:5]) for w in group}) == 1 and [plain(w[11]) for w in group] == wanted:
            left, top = int(group[0][6]), min(int(w[7]) for w in group)
            right, bottom = int(group[-1][6]) + int(group[-1][8]), max(int(w[7]) + int(w[9]) for w in group)
            hits.append({"x": (left + right) // 2, "y": (top + bottom) // 2, "box": [left, top, right, bottom],
                         "confidence": round(min(float(w[10]) for w in group), 1)})
    return hits, " ".join(w[11] for w in words)

def main(args):
    target = str(args.get("target") or args.get("text") or args.get("input") or "").strip()
    action = str(args.get("action") or "click").strip().lower()
    if not target or action not in ("move", "locate", *CLICKS):
        raise Failure(''give the text to find and an action, e.g. {"target": "Save", "action": "click"}'')
    if not os.environ.get("DISPLAY"):
        raise Failure("no X display: DISPLAY is not set, so the screen cannot be read")
    os.makedirs(folder := os.path.join(tempfile.gettempdir(), "kestrune_runtime", "artifacts"), exist_ok=True)
    image = os.path.join(folder, f"{TOOL}-{time.strftime(''%Y%m%d-%H%M%S'')}-{os.getpid()}.png")
    run("import", "-window", "root", image)
    hits, seen = locate(target, image)
    occurrence = int(args.get("occurrence") or 1)
    if not 1 <= occurrence <= len(hits):
        return dict(status="not_found", target=target, found=len(hits), screen_text=seen[:1500], source=image)
    hit = hits[occurrence - 1]  # in reading order
    if action != "locate":
        run("xdotool", "mousemove", "--sync", str(hit["x"]), str(hit["y"]), *CLICKS.get(action, []))
    return dict(status="success", target=target, action=action, matches=len(hits), **hit)

if __name__ == "__main__":
    raw = " ".join(sys.argv[1:]).strip()  # one argument: a JSON object, or text taken as {"input": text}
    try:
        value = json.loads(raw) if raw[:1] in (''{'', ''"'', ''['') else raw
        result = main(value if isinstance(value, dict) else {"input": value})
    except Exception as e:  # reported as JSON, never as a traceback
        result = dict(status="error", tool=TOOL, error=str(e) if isinstance(e, Failure) else f"{type(e).__name__}: {e}")
    print(json.dumps(result, ensure_ascii=False))
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/paddle_ui_automation.py', NULL, 'standard'),
    (1200000000000000009, 'verify_layout', 'Lists the visible windows with their positions and checks them against an expected layout. Input: {"expected": [{"name", "x", "y", "width", "height"}]} or {}', '"""Checks the window layout of the X display against an expected arrangement, or reports the layout when nothing is
expected. Input: {"expected": [{"name": "title part", "x", "y", "width", "height"}], "tolerance": 16} or a title part
as text. Prints {"status": "success" | "mismatch", "windows": [...], "checks": [{"name", "ok", "differences"}]}."""
import json, os, shutil, subprocess, sys

TOOL = "verify_layout"

class Failure(Exception):
    """A problem reported as {"status": "error", "error": message}."""

def xdotool(*arguments):  # an argument vector, never a shell line
    done = subprocess.run(["xdotool", *arguments], capture_output=True, text=True, timeout=20)
    if done.returncode not in (0, 1) or done.returncode == 1 and done.stderr.strip():  # 1 alone: nothing matched
        raise Failure(f"xdotool {arguments[0]} failed: {done.stderr.strip() or ''exit status %d'' % done.returncode}")
    return done.stdout

def windows():  # every visible, named top-level window with its place and size
    found = []
    for window in xdotool("search", "--onlyvisible", "--name", ".").split():
        shape = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).splitlines()
                     if "=" in line)
        found.append({"id": int(window), "name": xdotool("getwindowname", window).strip(), "x": int(shape["X"]),
                      "y": int(shape["Y"]), "width": int(shape["WIDTH"]), "height": int(shape["HEIGHT"])})
    return found

def main(args):
    if not os.environ.get("DISPLAY"):
        raise Failure("no X display: DISPLAY is not set, so there is no layout to check")
    if not shutil.which("xdotool"):
        raise Failure("xdotool is not installed (Debian package xdotool)")
    present, tolerance = windows(), int(args.get("tolerance") or 16)
    expected = args.get("expected") or ([{"name": args["input"]}] if str(args.get("input") or "").strip() else [])
    checks = []
    for want in (expected if isinstance(expected, list) else [expected]):
        name = str(want.get("name") or "").lower()
        match = next((w for w in present if name in w["name"].lower()), None)
        if match is None:
            checks.append({"name": want.get("name"), "ok": False, "differences": ["no visible window with this title"]})
            continue
        differences = [f"{key} is {match[key]}, expected {int(want[key])}" for key in ("x", "y", "width", "height")
                       if want.get(key) is not None and abs(match[key] - int(want[key])) > tolerance]
        checks.append({"name": match["name"], "id": match["id"], "ok": not differences, "differences": differences})
    ok = all(check["ok"] for check in checks)
    return dict(status="success" if ok else "mismatch", windows=present[:30], checks=checks, tolerance=tolerance)

if __name__ == "__main__":
    raw = " ".join(sys.argv[1:]).strip()  # one argument: a JSON object, or text taken as {"input": text}
    try:
        value = json.loads(raw) if raw[:1] in (''{'', ''"'', ''['') else raw
        result = main(value if isinstance(value, dict) else {"input": value})
    except Exception as e:  # reported as JSON, never as a traceback
        result = dict(status="error", tool=TOOL, error=str(e) if isinstance(e, Failure) else f"{type(e).__name__}: {e}")
    print(json.dumps(result, ensure_ascii=False))
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/verify_layout.py', NULL, 'standard'),
    (1200000000000000010, 'find_search_field', 'Finds the search field of the focused window (accessibility tree, else OCR) and returns its coordinates. Input: {}', '"""Finds the search field of the focused window through the accessibility tree (AT-SPI, python3-pyatspi), else by
reading the screen with OCR (ImageMagick import, tesseract) for a label such as Search, Find or Filter. Input: none.
Prints {"status": "success", "method": "atspi" | "ocr", "x", "y", "box", "label"}, "not_found" or "error"."""
import importlib.util, json, os, shutil, subprocess, sys, tempfile, time

TOOL, PACKAGE = "find_search_field", {"tesseract": "tesseract-ocr", "import": "imagemagick"}
LABELS = ("search", "find", "filter", "lookup", "query")

class Failure(Exception):
    """A problem reported as {"status": "error", "error": message}."""

def run(*command):  # an argument vector, never a shell line
    if not shutil.which(command[0]):
        raise Failure(f"{command[0]} is not installed (Debian package {PACKAGE[command[0]]})")
    done = subprocess.run(command, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise Failure(f"{command[0]} failed: {done.stderr.strip()[-300:] or ''exit status %d'' % done.returncode}")
    return done.stdout

def by_atspi():  # an editable field of the active window, one named like a search field first
    if not (os.environ.get("DBUS_SESSION_BUS_ADDRESS") and importlib.util.find_spec("pyatspi")):
        return None  # without a session bus AT-SPI would only time out
    import pyatspi
    windows = [w for app in pyatspi.Registry.getDesktop(0) if app for w in app if w]
    windows = [w for w in windows if w.getState().contains(pyatspi.STATE_ACTIVE)] or windows
    fields = [f for w in windows for f in pyatspi.findAllDescendants(w, lambda a: a.getRole() in (pyatspi.ROLE_ENTRY,
              pyatspi.ROLE_TEXT) and a.getState().contains(pyatspi.STATE_EDITABLE))]
    named = [f for f in fields if any(k in f"{f.name} {f.description}".lower() for k in LABELS)]
    for field in (named or fields)[:1]:
        box = field.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return {"method": "atspi", "x": box.x + box.width // 2, "y": box.y + box.height // 2, "label": field.name,
                "box": [box.x, box.y, box.x + box.width, box.y + box.height]}

def by_ocr():  # a word such as Search on the screen; the field sits on it or just beside it
    os.makedirs(folder := os.path.join(tempfile.gettempdir(), "kestrune_runtime", "artifacts"), exist_ok=True)
    image = os.path.join(folder, f"{TOOL}-{time.strftime(''%Y%m%d-%H%M%S'')}-{os.getpid()}.png")
    run("import", "-window", "root", image)
    for cells in (row.split("\t") for row in run("tesseract", image, "stdout", "--psm", "11", "tsv").splitlines()[1:]):
        word = "".join(ch for ch in (cells[11] if len(cells) == 12 else "").lower() if ch.isalpha())
        if word and any(word.startswith(label) for label in LABELS) and float(cells[10]) >= 40:
            left, top, width, height = map(int, cells[6:10])
            return {"method": "ocr", "x": left + width // 2, "y": top + height // 2, "label": cells[11].strip(),
                    "box": [left, top, left + width, top + height]}

def main(args):
    if not os.environ.get("DISPLAY"):
        raise Failure("no X display: DISPLAY is not set, so there is no window to search")
    found = by_atspi() or by_ocr() or {"status": "not_found", "message": "no search field or search label is visible"}
    return {"status": "success", **found}

if __name__ == "__main__":
    raw = " ".join(sys.argv[1:]).strip()  # one argument: a JSON object, or text taken as {"input": text}
    try:
        value = json.loads(raw) if raw[:1] in (''{'', ''"'', ''['') else raw
        result = main(value if isinstance(value, dict) else {"input": value})
    except Exception as e:  # reported as JSON, never as a traceback
        result = dict(status="error", tool=TOOL, error=str(e) if isinstance(e, Failure) else f"{type(e).__name__}: {e}")
    print(json.dumps(result, ensure_ascii=False))
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/find_search_field.py', NULL, 'standard'),
    (1200000000000000011, 'verify_window_capture', 'Captures a window as an image and checks that the picture is not blank. Input: {"window": "title part"} or {}', '"""Verifies that a window can be captured as an image: grabs it with ImageMagick''s import, then checks the picture''s
size and that it is not one flat colour. Input: {"window": "title part" or a window id} or the title part as text;
without one, the focused window (the whole screen when no window has the focus). Prints {"status": "success" | "blank",
"window", "name", "path", "width", "height", "colors"} or status "error". The picture stays in the artifacts folder."""
import json, os, re, shutil, subprocess, sys, tempfile, time

TOOL, PACKAGE = "verify_window_capture", {"xdotool": "xdotool", "import": "imagemagick", "identify": "imagemagick"}

class Failure(Exception):
    """A problem reported as {"status": "error", "error": message}."""

def run(*command, allow_fail=False):  # an argument vector, never a shell line
    if not shutil.which(command[0]):
        raise Failure(f"{command[0]} is not installed (Debian package {PACKAGE[command[0]]})")
    done = subprocess.run(command, capture_output=True, text=True, timeout=30)
    if done.returncode != 0 and not allow_fail:
        raise Failure(f"{command[0]} failed: {done.stderr.strip()[-300:] or ''exit status %d'' % done.returncode}")
    return done.stdout if done.returncode == 0 else ""

def main(args):
    if not os.environ.get("DISPLAY"):
        raise Failure("no X display: DISPLAY is not set, so there is no window to capture")
    wanted = str(args.get("window") or args.get("input") or "").strip()
    if re.fullmatch(r"\d+|0x[0-9a-fA-F]+", wanted):
        window = str(int(wanted, 0))
    elif wanted:
        found = run("xdotool", "search", "--onlyvisible", "--name", re.escape(wanted), allow_fail=True).split()
        if not found:
            raise Failure(f"no visible window has a title containing {wanted!r}")
        window = found[0]
    else:  # the focused window; on a bare X server the focus may be the root itself
        focused = run("xdotool", "getwindowfocus", allow_fail=True).strip()
        window = focused if focused.isdigit() and int(focused) > 1 else "root"
    name = run("xdotool", "getwindowname", window).strip() if window != "root" else "whole screen"  # proves it exists
    os.makedirs(folder := os.path.join(tempfile.gettempdir(), "kestrune_runtime", "artifacts"), exist_ok=True)
    path = os.path.join(folder, f"{TOOL}-{time.strftime(''%Y%m%d-%H%M%S'')}-{os.getpid()}.png")
    run("import", "-window", window, path)
    width, height, colors = map(int, run("identify", "-format", "%w %h %k", path).split())
    return dict(status="success" if colors > 1 else "blank", window=window, name=name, path=path,
                width=width, height=height, colors=colors, bytes=os.path.getsize(path))

if __name__ == "__main__":
    raw = " ".join(sys.argv[1:]).strip()  # one argument: a JSON object, or text taken as {"input": text}
    try:
        value = json.loads(raw) if raw[:1] in (''{'', ''"'', ''['') else raw
        result = main(value if isinstance(value, dict) else {"input": value})
    except Exception as e:  # reported as JSON, never as a traceback
        result = dict(status="error", tool=TOOL, error=str(e) if isinstance(e, Failure) else f"{type(e).__name__}: {e}")
    print(json.dumps(result, ensure_ascii=False))
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/verify_window_capture.py', NULL, 'standard'),
    (1200000000000000012, 'ocr_coordinates', 'Finds the screen coordinates of a word or phrase with OCR. Input: {"text": "Save"}', '"""Finds the screen coordinates of a word or phrase with OCR: tesseract reads a screenshot taken with ImageMagick''s
import. Input: {"text": "Save"} or the text itself. Prints {"status": "success", "matches": [{"text", "x", "y",
"box": [left, top, right, bottom], "confidence"}]}, status "not_found" with the words it read, or status "error"."""
import json, os, shutil, subprocess, sys, tempfile, time

TOOL, PACKAGE = "ocr_coordinates", {"tesseract": "tesseract-ocr"}

class Failure(Exception):
    """A problem reported as {"status": "error", "error": message}."""

def run(*command):  # an argument vector, never a shell line
    if not shutil.which(command[0]):
        raise Failure(f"{command[0]} is not installed (Debian package {PACKAGE.get(command[0], ''imagemagick'')})")
    done = subprocess.run(command, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise Failure(f"{command[0]} failed: {done.stderr.strip()[-300:] or ''exit status %d'' % done.returncode}")
    return done.stdout

def words_in(image):  # tesseract''s words with their boxes and the block-paragraph-line they belong to
    found = []
    for cells in (row.split("\t") for row in run("tesseract", image, "stdout", "--psm", "11", "tsv").splitlines()[1:]):
        if len(cells) == 12 and cells[11].strip() and float(cells[10]) >= 0:
            left, top, width, height = map(int, cells[6:10])
            found.append({"text": cells[11].strip(), "line": "-".join(cells[2:5]),
                          "box": [left, top, left + width, top + height], "confidence": round(float(cells[10]), 1)})
    return found

def matches(found, phrase):  # runs of words on one line that read as the phrase, ignoring case and punctuation
    plain = lambda text: "".join(ch for ch in text.lower() if ch.isalnum())
    wanted, hits = [plain(w) for w in phrase.split() if plain(w)], []
    for group in (found[i:i + len(wanted)] for i in range(len(found) - len(wanted) + 1) if wanted):
        if len({w["line"] for w in group}) == 1 and all(plain(w["text"]) == k for w, k in zip(group, wanted)):
            edges = list(zip(*(w["box"] for w in group)))
            box = [min(edges[0]), min(edges[1]), max(edges[2]), max(edges[3])]
            hits.append({"text": " ".join(w["text"] for w in group), "x": (box[0] + box[2]) // 2,
                         "y": (box[1] + box[3]) // 2, "box": box, "confidence": min(w["confidence"] for w in group)})
    return sorted(hits, key=lambda hit: -hit["confidence"])

def main(args):
    phrase = str(args.get("text") or args.get("input") or "").strip()
    if not phrase:
        raise Failure(''say which text to find, for example {"text": "Save"}'')
    if not os.environ.get("DISPLAY"):
        raise Failure("no X display: DISPLAY is not set, so the screen cannot be captured")
    os.makedirs(folder := os.path.join(tempfile.gettempdir(), "kestrune_runtime", "artifacts"), exist_ok=True)
    image = os.path.join(folder, f"{TOOL}-{time.strftime(''%Y%m%d-%H%M%S'')}-{os.getpid()}.png")
    run("import", "-window", "root", image)
    if not (hits := matches(found := words_in(image), phrase)):
        return dict(status="not_found", text=phrase, source=image, seen=" ".join(w["text"] for w in found)[:1500])
    return dict(status="success", text=phrase, matches=hits[:10], source=image)

if __name__ == "__main__":
    raw = " ".join(sys.argv[1:]).strip()  # one argument: a JSON object, or text taken as {"input": text}
    try:
        value = json.loads(raw) if raw[:1] in (''{'', ''"'', ''['') else raw
        result = main(value if isinstance(value, dict) else {"input": value})
    except Exception as e:  # reported as JSON, never as a traceback
        result = dict(status="error", tool=TOOL, error=str(e) if isinstance(e, Failure) else f"{type(e).__name__}: {e}")
    print(json.dumps(result, ensure_ascii=False))
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/ocr_coordinates.py', NULL, 'standard'),
    (1200000000000000013, 'vision_debug', 'Saves a screenshot with a box around every word OCR finds, for debugging. Input: {"image": optional path}', '"""Saves an annotated screenshot for vision debugging: captures the screen (or takes the given image), lets tesseract
find the words on it and draws a red box around each with ImageMagick. Input: {"image": optional path, "min_confidence":
50} or an image path as text. Prints {"status": "success", "screenshot", "annotated", "words", "sample": [{"text",
"box"}]} or status "error". Both pictures stay in the runtime''s artifacts folder."""
import json, os, shutil, subprocess, sys, tempfile, time

TOOL = "vision_debug"
PACKAGE = {"tesseract": "tesseract-ocr", "import": "imagemagick", "convert": "imagemagick"}

class Failure(Exception):
    """A problem reported as {"status": "error", "error": message}."""

def run(*command):  # an argument vector, never a shell line
    if not shutil.which(command[0]):
        raise Failure(f"{command[0]} is not installed (Debian package {PACKAGE[command[0]]})")
    done = subprocess.run(command, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise Failure(f"{command[0]} failed: {done.stderr.strip()[-300:] or ''exit status %d'' % done.returncode}")
    return done.stdout

def main(args):
    image = os.path.expanduser(str(args.get("image") or args.get("input") or "").strip())
    floor = float(args.get("min_confidence") or 50)
    if image and not os.path.isfile(image):
        raise Failure(f"image not found: {image}")
    image = os.path.abspath(image) if image else ""  # a leading "/" keeps ImageMagick from reading "coder:" prefixes
    os.makedirs(folder := os.path.join(tempfile.gettempdir(), "kestrune_runtime", "artifacts"), exist_ok=True)
    stem = os.path.join(folder, f"{TOOL}-{time.strftime(''%Y%m%d-%H%M%S'')}-{os.getpid()}")
    if not image:
        if not os.environ.get("DISPLAY"):
            raise Failure("no X display: DISPLAY is not set, so the screen cannot be captured; give an image path")
        image = stem + "-screen.png"
        run("import", "-window", "root", image)
    words = []
    for cells in (row.split("\t") for row in run("tesseract", image, "stdout", "--psm", "11", "tsv").splitlines()[1:]):
        if len(cells) == 12 and cells[11].strip() and float(cells[10]) >= floor:
            left, top, width, height = map(int, cells[6:10])
            words.append({"text": cells[11].strip(), "box": [left, top, left + width, top + height],
                          "confidence": round(float(cells[10]), 1)})
    drawing = ["-fill", "none", "-stroke", "red", "-strokewidth", "2"]
    for word in words[:400]:  # numbers only: nothing read from the picture reaches ImageMagick as a command
        drawing += ["-draw", "rectangle %d,%d %d,%d" % tuple(word["box"])]
    annotated = stem + "-annotated.png"
    run("convert", image, *drawing, annotated)
    return dict(status="success", screenshot=image, annotated=annotated, words=len(words), sample=words[:25])

if __name__ == "__main__":
    raw = " ".join(sys.argv[1:]).strip()  # one argument: a JSON object, or text taken as {"input": text}
    try:
        value = json.loads(raw) if raw[:1] in (''{'', ''"'', ''['') else raw
        result = main(value if isinstance(value, dict) else {"input": value})
    except Exception as e:  # reported as JSON, never as a traceback
        result = dict(status="error", tool=TOOL, error=str(e) if isinstance(e, Failure) else f"{type(e).__name__}: {e}")
    print(json.dumps(result, ensure_ascii=False))
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/vision_debug.py', NULL, 'standard'),
    (1200000000000000014, 'ui_automation', 'Simulates mouse and keyboard input. Input: {"action": "click" | "double_click" | "right_click" | "move" | "type" | "key" | "scroll" | "focus", "x", "y", "text", "keys": "ctrl+s", "direction", "window"}', '"""Simulates mouse and keyboard input on the X display through xdotool. Input: {"action": "click" | "double_click" |
"right_click" | "move" | "type" | "key" | "scroll" | "focus", "x", "y", "text", "keys": "ctrl+s", "direction", "amount",
"window"} or text ("click 120 300", "type hello", "key ctrl+s"). Prints {"status": "success", "action", "pointer"}."""
import json, os, re, shutil, subprocess, sys

TOOL = "ui_automation"
ACTIONS = ("click", "double_click", "right_click", "move", "type", "key", "scroll", "focus")
KEYS = {"enter": "Return", "esc": "Escape", "del": "Delete", "backspace": "BackSpace", "pageup": "Prior",
        "pagedown": "Next", "win": "super", "cmd": "super", "meta": "super", "option": "alt", "space": "space"}

class Failure(Exception):
    """A problem reported as {"status": "error", "error": message}."""

def xdotool(*arguments):  # an argument vector, never a shell line
    done = subprocess.run(["xdotool", *arguments], capture_output=True, text=True, timeout=60)
    if done.returncode != 0 or "No such key" in done.stderr:  # unknown keys only print a warning
        reason = done.stderr.strip() or f"exit status {done.returncode}, nothing matched"
        raise Failure(f"xdotool {arguments[0]} failed: {reason}")
    return done.stdout

def key_names(text):  # "ctrl+s enter" -> the names xdotool knows: ctrl+s Return
    return ["+".join(KEYS.get(p.lower()) or (p.lower() if len(p) == 1 else p[:1].upper() + p[1:]) for p in combo.split("+"))
            for combo in text.split()]

def main(args):
    if "action" not in args:  # free text such as "click 120 300", "type hello", "key ctrl+s" or "scroll down 5"
        action, _, rest = str(args.get("input") or "").strip().partition(" ")
        numbers = re.findall(r"-?\d+", rest)
        place = dict(zip("xy", numbers)) if action.lower() in ACTIONS[:4] else {"amount": (numbers or [3])[-1]}
        args = dict(action=action, text=rest, keys=rest, direction=rest.split(" ")[0], window=rest, **place)
    action = str(args.get("action") or "").strip().lower()
    if action not in ACTIONS:
        raise Failure(f"unknown action {action!r}; use one of {'', ''.join(ACTIONS)}")
    if not os.environ.get("DISPLAY") or not shutil.which("xdotool"):
        raise Failure("xdotool is not installed" if os.environ.get("DISPLAY") else "no X display: DISPLAY is not set")
    if args.get("x") is not None and args.get("y") is not None and action in ACTIONS[:4] + ("scroll",):
        xdotool("mousemove", "--sync", str(int(args["x"])), str(int(args["y"])))
    wheel = {"up": "4", "left": "6", "right": "7"}.get(str(args.get("direction")).lower(), "5")
    commands = {"click": ["click", "1"], "double_click": ["click", "--repeat", "2", "1"], "right_click": ["click", "3"],
                "type": ["type", "--delay", "12", "--", str(args.get("text") or "")],
                "key": ["key", "--", *key_names(str(args.get("keys") or args.get("text") or ""))],
                "scroll": ["click", "--repeat", str(max(1, min(int(args.get("amount") or 3), 50))), wheel]}
    if action in commands:
        xdotool(*commands[action])
    elif action == "focus":  # input focus, which needs no window manager
        name = re.escape(str(args.get("window") or args.get("text") or ""))
        xdotool("search", "--onlyvisible", "--limit", "1", "--name", name, "windowfocus", "--sync")
    pointer = [int(part.split(":")[1]) for part in xdotool("getmouselocation").split()[:2]]  # "x:12 y:34 ..."
    return dict(status="success", action=action, pointer=pointer)

if __name__ == "__main__":
    raw = " ".join(sys.argv[1:]).strip()  # one argument: a JSON object, or text taken as {"input": text}
    try:
        value = json.loads(raw) if raw[:1] in (''{'', ''"'', ''['') else raw
        result = main(value if isinstance(value, dict) else {"input": value})
    except Exception as e:  # reported as JSON, never as a traceback
        result = dict(status="error", tool=TOOL, error=str(e) if isinstance(e, Failure) else f"{type(e).__name__}: {e}")
    print(json.dumps(result, ensure_ascii=False))
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/ui_automation.py', NULL, 'standard'),
    (1200000000000000015, 'get_mouse_position', 'Reports the current mouse pointer position. Input: {}', '"""Reports where the mouse pointer is on the X display. Input: none (anything given is ignored). Prints
{"status": "success", "x", "y", "screen", "window", "backend"} or status "error". Uses xdotool, or python3-xlib
when xdotool is missing."""
import json, os, shutil, subprocess, sys

TOOL = "get_mouse_position"

class Failure(Exception):
    """A problem reported as {"status": "error", "error": message}."""

def main(args):
    if not os.environ.get("DISPLAY"):
        raise Failure("no X display: DISPLAY is not set, so the pointer cannot be read")
    if shutil.which("xdotool"):
        done = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True, text=True, timeout=10)
        values = dict(line.split("=", 1) for line in done.stdout.splitlines() if "=" in line)
        if done.returncode != 0 or "X" not in values:
            raise Failure("xdotool could not read the pointer: " + (done.stderr.strip() or "no answer"))
        return dict(status="success", x=int(values["X"]), y=int(values["Y"]), screen=int(values.get("SCREEN", 0)),
                    window=int(values.get("WINDOW", 0)), backend="xdotool")
    try:
        from Xlib import display
    except ImportError:
        raise Failure("no pointer backend: install xdotool (or python3-xlib)")
    pointer = display.Display().screen().root.query_pointer()
    return dict(status="success", x=pointer.root_x, y=pointer.root_y, screen=0,
                window=getattr(pointer.child, "id", 0), backend="python-xlib")

if __name__ == "__main__":
    raw = " ".join(sys.argv[1:]).strip()  # one argument: a JSON object, or text taken as {"input": text}
    try:
        value = json.loads(raw) if raw[:1] in (''{'', ''"'', ''['') else raw
        result = main(value if isinstance(value, dict) else {"input": value})
    except Exception as e:  # reported as JSON, never as a traceback
        result = dict(status="error", tool=TOOL, error=str(e) if isinstance(e, Failure) else f"{type(e).__name__}: {e}")
    print(json.dumps(result, ensure_ascii=False))
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/get_mouse_position.py', NULL, 'standard'),
    (1200000000000000016, 'ocr_dump', 'Reads all text on the screen, or in an image file, with OCR. Input: {"image": optional path}', '"""Dumps the text that OCR (tesseract) reads from an image file, or from a screenshot of the whole screen when no image
is given. Input: {"image": "/path/to/file.png"} or the path as text. Prints {"status": "success",
"source", "text", "lines"} or status "error". Screenshots come from ImageMagick''s import, else from python3-xlib."""
import json, os, shutil, subprocess, sys, tempfile, time

TOOL = "ocr_dump"

class Failure(Exception):
    """A problem reported as {"status": "error", "error": message}."""

def run(*command):  # an argument vector, never a shell line
    if not shutil.which(command[0]):
        package = "tesseract-ocr" if command[0] == "tesseract" else "imagemagick"
        raise Failure(f"{command[0]} is not installed (Debian package {package})")
    done = subprocess.run(command, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise Failure(f"{command[0]} failed: {done.stderr.strip()[-300:] or ''exit status %d'' % done.returncode}")
    return done.stdout

def screenshot():  # the whole screen as a PNG in the runtime''s artifacts folder
    if not os.environ.get("DISPLAY"):
        raise Failure("no X display: DISPLAY is not set, so the screen cannot be captured; give an image path")
    folder = os.path.join(tempfile.gettempdir(), "kestrune_runtime", "artifacts")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"{TOOL}-{time.strftime(''%Y%m%d-%H%M%S'')}-{os.getpid()}.png")
    if shutil.which("import"):
        run("import", "-window", "root", path)
        return path
    try:  # no ImageMagick: the root window''s pixels written as a PPM file, which tesseract reads too
        from Xlib import X, display
    except ImportError:
        raise Failure("no screenshot backend: install imagemagick (or python3-xlib)")
    root = display.Display().screen().root
    size = root.get_geometry()
    pixels = root.get_image(0, 0, size.width, size.height, X.ZPixmap, 0xFFFFFFFF).data  # BGRX bytes
    rgb = bytearray(size.width * size.height * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = pixels[2::4], pixels[1::4], pixels[0::4]
    with open(path[:-4] + ".ppm", "wb") as image:
        image.write(b"P6 %d %d 255\n" % (size.width, size.height) + rgb)
    return path[:-4] + ".ppm"

def main(args):
    image = os.path.expanduser(str(args.get("image") or args.get("path") or args.get("input") or "").strip())
    if image and not os.path.isfile(image):
        raise Failure(f"image not found: {image}")
    source = image or screenshot()
    text = run("tesseract", source, "stdout", *([] if image else ["--psm", "11"])).strip()  # screens: sparse text
    lines = [line for line in text.splitlines() if line.strip()]
    return dict(status="success", source=source, text=text[:8000], lines=len(lines), truncated=len(text) > 8000)

if __name__ == "__main__":
    raw = " ".join(sys.argv[1:]).strip()  # one argument: a JSON object, or text taken as {"input": text}
    try:
        value = json.loads(raw) if raw[:1] in (''{'', ''"'', ''['') else raw
        result = main(value if isinstance(value, dict) else {"input": value})
    except Exception as e:  # reported as JSON, never as a traceback
        result = dict(status="error", tool=TOOL, error=str(e) if isinstance(e, Failure) else f"{type(e).__name__}: {e}")
    print(json.dumps(result, ensure_ascii=False))
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'agents-scripts/desktop/ocr_dump.py', NULL, 'standard'),
    (1200000000000000017, 'http_request', 'Sends an HTTP request and returns status, headers and body. Input: {"url", "method": "GET", "headers": {}, "body" or "json"}', '"""Sends one HTTP request and prints the answer. Input: the address as text (a GET), or {"url", "method": "GET",
"headers": {...}, "body": text, "json": value, "timeout": 30}. Prints {"status": "success", "status_code", "ok", "url",
"content_type", "headers", "body"} (body cut to 6000 characters) or status "error". Only http and https addresses."""
import json, sys, urllib.error, urllib.parse, urllib.request

TOOL = "http_request"
METHODS = ("GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS")

class Failure(Exception):
    """A problem reported as {"status": "error", "error": message}."""

def main(args):
    url = str(args.get("url") or args.get("input") or "").strip()
    if urllib.parse.urlsplit(url).scheme not in ("http", "https"):
        raise Failure(''http_request needs a full http:// or https:// address, e.g. {"url": "https://example.org/api"}'')
    method = str(args.get("method") or "GET").strip().upper()
    if method not in METHODS:
        raise Failure(f"unsupported HTTP method {method!r}; use one of {'', ''.join(METHODS)}")
    headers = {str(k): str(v) for k, v in (args.get("headers") or {}).items() if isinstance(v, (str, int, float))}
    headers.setdefault("User-Agent", "Kestrune/0.1.3 (+local-first mission control)")
    body = args.get("body")
    if body is None and "json" in args:
        body = json.dumps(args["json"])
        headers.setdefault("Content-Type", "application/json")
    elif body is not None and not isinstance(body, str):
        body = json.dumps(body)
    data = body.encode("utf-8") if body is not None else None
    request = urllib.request.Request(url, data=data, headers=headers, method=method)
    try:
        with urllib.request.urlopen(request, timeout=float(args.get("timeout") or 30)) as reply:
            code, final, reply_headers, payload = reply.status, reply.geturl(), reply.headers, reply.read(2_000_000)
    except urllib.error.HTTPError as err:  # 4xx and 5xx answers are reported like any other
        code, final, reply_headers, payload = err.code, err.geturl() or url, err.headers, err.read(2_000_000)
    except (urllib.error.URLError, OSError, ValueError) as exc:
        raise Failure(f"request failed: {getattr(exc, ''reason'', exc)}")
    try:
        text = payload.decode(reply_headers.get_content_charset() or "utf-8", "replace")
    except LookupError:  # a charset name Python does not know
        text = payload.decode("utf-8", "replace")
    return dict(status="success", status_code=code, ok=200 <= code < 300, url=final, method=method,
                content_type=reply_headers.get("Content-Type", "unknown"),
                headers={k: v for k, v in reply_headers.items() if k.lower() != "set-cookie"},  # no session secrets
                body=text[:6000], truncated=len(text) > 6000)

if __name__ == "__main__":
    raw = " ".join(sys.argv[1:]).strip()  # one argument: a JSON object, or text taken as {"input": text}
    try:
        value = json.loads(raw) if raw[:1] in (''{'', ''"'', ''['') else raw
        result = main(value if isinstance(value, dict) else {"input": value})
    except Exception as e:  # reported as JSON, never as a traceback
        result = dict(status="error", tool=TOOL, error=str(e) if isinstance(e, Failure) else f"{type(e).__name__}: {e}")
    print(json.dumps(result, ensure_ascii=False))
', 'python', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', 'http_request.py', NULL, 'standard'),
    (1200000000000000018, 'os_tool', 'Runs desktop actions and system queries: processes, windows, screenshots, clicks and typing. Input: {"action", ...}', '// Native Implementation', 'native', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL, NULL, 'standard'),
    (9223372036854775807, 'vision_analysis', 'Analyses an image or a snapshot of the live desktop: windows, state and a screenshot. Input: {"image": path or address} or {} for the desktop', '// Native Implementation', 'native', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL, NULL, 'standard'),
    (1200000000000000020, 'app_launcher', 'Launches a desktop application, file or address. Input: {"app": "name or path"}', '// Native Implementation', 'native', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL, NULL, 'standard'),
    (1200000000000000021, 'charting', 'Draws a bar, line or pie chart and returns it. Input: {"chart_type": "bar" | "line" | "pie", "title", "labels": [...], "data": [numbers]}', '// Native Implementation', 'native', '1.0.0', '2026-03-22 22:01:00', '2026-03-22 22:01:00', NULL, 'chart,graph,plot,visualize,visualization,draw,sketch,diagram,pie,bar,mapped', 'standard');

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
