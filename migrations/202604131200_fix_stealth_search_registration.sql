-- Register the stealth search both built in and as the web_search script.
INSERT OR IGNORE INTO tools (id, name, description, code, language, version, created_at, updated_at, script_path, required_intent, safety_level) VALUES
    (1200000000000000029, 'stealth_search', 'Anonymous web search built into the program; returns titles, links and snippets. Input: {"query": "search words"}', '// Native Implementation', 'native', '1.0.0', '2026-04-13 12:00:00', '2026-04-13 12:00:00', NULL, NULL, 'standard'),
    (1200000000000000030, 'web_search', 'Web search through the anonymous search script; returns titles, links and snippets. Input: {"query": "search words"}', '"""Anonymous web search through a search engine''s HTML results page. Input: the query as text, or {"query": "...",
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
