-- Register the stealth search both built in and as the web_search script.
INSERT OR IGNORE INTO tools (id, name, description, code, language, version, created_at, updated_at, script_path, required_intent, safety_level) VALUES
    (1200000000000000029, 'stealth_search', 'Anonymous web search built into the program', '// Native Implementation', 'native', '1.0.0', '2026-04-13 12:00:00', '2026-04-13 12:00:00', NULL, NULL, 'standard'),
    (1200000000000000030, 'web_search', 'Web search through the anonymous search script', '"""Anonymous web search through the DuckDuckGo HTML endpoint; prints hits as JSON."""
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
', 'python', '1.0.0', '2026-04-13 12:00:00', '2026-04-13 12:00:00', 'agents-scripts/stealth/stealth_search.py', NULL, 'standard');

INSERT OR IGNORE INTO agent_tools (id, agent_id, tool_id) VALUES
    (1500000000000000051, 1100000000000000001, 1200000000000000029),
    (1500000000000000052, 1100000000000000002, 1200000000000000029),
    (1500000000000000053, 1100000000000000003, 1200000000000000029),
    (1500000000000000054, 1100000000000000004, 1200000000000000029),
    (1500000000000000055, 1100000000000000014, 1200000000000000029),
    (1500000000000000056, 1100000000000000001, 1200000000000000030),
    (1500000000000000057, 1100000000000000002, 1200000000000000030),
    (1500000000000000058, 1100000000000000003, 1200000000000000030),
    (1500000000000000059, 1100000000000000004, 1200000000000000030),
    (1500000000000000060, 1100000000000000014, 1200000000000000030),
    (1500000000000000061, 1100000000000000002, 1200000000000000003),
    (1500000000000000062, 1100000000000000003, 1200000000000000003),
    (1500000000000000063, 1100000000000000004, 1200000000000000003);
