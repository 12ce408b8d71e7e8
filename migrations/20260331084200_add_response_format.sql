-- Output format per supervisor, agent and planner.
ALTER TABLE supervisors ADD COLUMN response_format TEXT DEFAULT 'json';
ALTER TABLE agents ADD COLUMN response_format TEXT DEFAULT 'json';
ALTER TABLE planners ADD COLUMN response_format TEXT DEFAULT 'json';

-- JSON supervisors carry the result schema in their instructions.
UPDATE supervisors
SET instructions = COALESCE(NULLIF(instructions, '') || char(10) || char(10), '') || CASE domain
        WHEN 'app' THEN '═══ RESPONSE FORMAT (MANDATORY JSON ONLY) ═══
Every reply is one JSON object and nothing else.
Tool request, for example:
{"observation": "The user wants a thank-you note typed into the open mail window.", "intent": "Type the note.", "tool": "ui_automation", "input": {"action": "type", "text": "Thank you for the quick reply!"}}
Final answer, for example:
{"status": "completed", "summary": "The thank-you note is typed into the mail window.", "evidence": [], "artifacts": [], "verified": true}
Fields of the final answer: "status" is "completed" when the task is done and supported, "unverified" when you could not confirm it, and "failed" when it could not be done; "summary" is the answer for the user; "evidence" holds objects with "title", "url" and "snippet"; "artifacts" holds the path of every file you produced; "verified" is true or false. Leave evidence and artifacts as empty lists [] when you have none.'
        WHEN 'chat' THEN '═══ RESPONSE FORMAT (MANDATORY JSON ONLY) ═══
Every reply is one JSON object and nothing else.
Tool request, for example:
{"observation": "The user asks for today''s weather in Oslo.", "intent": "Look up the current forecast.", "tool": "web_search", "input": {"query": "Oslo weather today"}}
Final answer, for example:
{"status": "completed", "summary": "Hello! I can explain things, answer questions and look up current facts for you.", "evidence": [], "artifacts": [], "verified": true}
Fields of the final answer: "status" is "completed" when the task is done and supported, "unverified" when you could not confirm it, and "failed" when it could not be done; "summary" is the answer for the user; "evidence" holds objects with "title", "url" and "snippet"; "artifacts" holds the path of every file you produced; "verified" is true or false. Leave evidence and artifacts as empty lists [] when you have none.'
        WHEN 'computer' THEN '═══ RESPONSE FORMAT (MANDATORY JSON ONLY) ═══
Every reply is one JSON object and nothing else.
Tool request, for example:
{"observation": "The user asks what is on the screen.", "intent": "Take a snapshot of the desktop.", "tool": "vision_analysis", "input": {}}
Final answer, for example:
{"status": "completed", "summary": "The screen shows a text editor and a terminal window [E1].", "evidence": [{"title": "Evidence: desktop snapshot", "url": "", "snippet": "Windows: Text Editor, Terminal"}], "artifacts": [], "verified": true}
Fields of the final answer: "status" is "completed" when the task is done and supported, "unverified" when you could not confirm it, and "failed" when it could not be done; "summary" is the answer for the user; "evidence" holds objects with "title", "url" and "snippet"; "artifacts" holds the path of every file you produced; "verified" is true or false. Leave evidence and artifacts as empty lists [] when you have none.'
        WHEN 'desktop' THEN '═══ RESPONSE FORMAT (MANDATORY JSON ONLY) ═══
Every reply is one JSON object and nothing else.
Tool request, for example:
{"observation": "The text editor is open with the new text.", "intent": "Click its Save button by the label.", "tool": "paddle_ui_automation", "input": {"target": "Save", "action": "click"}}
Final answer, for example:
{"status": "completed", "summary": "The file was saved; the editor title now shows notes.txt [E1].", "evidence": [{"title": "Evidence from ocr_dump", "url": "", "snippet": "notes.txt - Text Editor"}], "artifacts": [], "verified": true}
Fields of the final answer: "status" is "completed" when the task is done and supported, "unverified" when you could not confirm it, and "failed" when it could not be done; "summary" is the answer for the user; "evidence" holds objects with "title", "url" and "snippet"; "artifacts" holds the path of every file you produced; "verified" is true or false. Leave evidence and artifacts as empty lists [] when you have none.'
        WHEN 'helper' THEN '═══ RESPONSE FORMAT (MANDATORY JSON ONLY) ═══
Every reply is one JSON object and nothing else.
You have no tools. Final answer, for example:
{"status": "completed", "summary": "Open the Agents workshop and create the agent. Then assign it to a supervisor in the Supervisors workshop.", "evidence": [], "artifacts": [], "verified": true}
Fields of the final answer: "status" is "completed" when the task is done and supported, "unverified" when you could not confirm it, and "failed" when it could not be done; "summary" is the answer for the user; "evidence" holds objects with "title", "url" and "snippet"; "artifacts" holds the path of every file you produced; "verified" is true or false. Leave evidence and artifacts as empty lists [] when you have none.'
        WHEN 'office' THEN '═══ RESPONSE FORMAT (MANDATORY JSON ONLY) ═══
Every reply is one JSON object and nothing else.
Tool request, for example:
{"observation": "GROUNDED EVIDENCE holds the findings on malaria.", "intent": "Write the PDF report.", "tool": "document_writer", "input": {"format": "pdf", "content": "Malaria: a short report\n\nCause\nMalaria is caused by Plasmodium parasites that mosquitoes carry.\n\nSymptoms\nFever, chills and headache."}}
Final answer, for example:
{"status": "failed", "summary": "The report could not be written: the tool answered Unsupported format: txt.", "evidence": [], "artifacts": [], "verified": false}
Fields of the final answer: "status" is "completed" when the task is done and supported, "unverified" when you could not confirm it, and "failed" when it could not be done; "summary" is the answer for the user; "evidence" holds objects with "title", "url" and "snippet"; "artifacts" holds the path of every file you produced; "verified" is true or false. Leave evidence and artifacts as empty lists [] when you have none.'
        WHEN 'stealth' THEN '═══ RESPONSE FORMAT (MANDATORY JSON ONLY) ═══
Every reply is one JSON object and nothing else.
Tool request, for example:
{"observation": "The task asks for the current population of Oslo.", "intent": "Find recent official figures.", "tool": "stealth_search", "input": {"query": "Oslo population statistics"}}
Final answer, for example:
{"status": "completed", "summary": "Oslo had about 717,000 inhabitants at the start of 2024 [E1].", "evidence": [{"title": "Population of Oslo", "url": "https://www.ssb.no/en/befolkning", "snippet": "Oslo had 717,710 inhabitants on 1 January 2024."}], "artifacts": [], "verified": true}
Fields of the final answer: "status" is "completed" when the task is done and supported, "unverified" when you could not confirm it, and "failed" when it could not be done; "summary" is the answer for the user; "evidence" holds objects with "title", "url" and "snippet"; "artifacts" holds the path of every file you produced; "verified" is true or false. Leave evidence and artifacts as empty lists [] when you have none.'
        WHEN 'vardelin' THEN '═══ RESPONSE FORMAT (MANDATORY JSON ONLY) ═══
Every reply is one JSON object and nothing else.
Tool request, for example:
{"observation": "The music player is open and paused.", "intent": "Press its Play button.", "tool": "paddle_ui_automation", "input": {"target": "Play", "action": "click"}}
Final answer, for example:
{"status": "completed", "summary": "The player is playing again.", "evidence": [], "artifacts": [], "verified": true}
Fields of the final answer: "status" is "completed" when the task is done and supported, "unverified" when you could not confirm it, and "failed" when it could not be done; "summary" is the answer for the user; "evidence" holds objects with "title", "url" and "snippet"; "artifacts" holds the path of every file you produced; "verified" is true or false. Leave evidence and artifacts as empty lists [] when you have none.'
        WHEN 'verifier' THEN '═══ RESPONSE FORMAT (MANDATORY JSON ONLY) ═══
Every reply is one JSON object and nothing else.
You have no tools. Final answer, for example:
{"status": "unverified", "summary": "The museum opens at nine [E1]. Unsupported: the claim about free entry.", "evidence": [], "artifacts": [], "verified": false}
Fields of the final answer: "status" is "completed" when the task is done and supported, "unverified" when you could not confirm it, and "failed" when it could not be done; "summary" is the answer for the user; "evidence" holds objects with "title", "url" and "snippet"; "artifacts" holds the path of every file you produced; "verified" is true or false. Leave evidence and artifacts as empty lists [] when you have none.'
        WHEN 'web' THEN '═══ RESPONSE FORMAT (MANDATORY JSON ONLY) ═══
Every reply is one JSON object and nothing else.
Tool request, for example:
{"observation": "The user wants to sign up for the newsletter on example.org.", "intent": "See the form and its field names.", "tool": "browser_automation", "input": {"url": "https://example.org/newsletter"}}
Final answer, for example:
{"status": "completed", "summary": "The newsletter form was sent and the page confirmed the sign-up [E1].", "evidence": [{"title": "Newsletter", "url": "https://example.org/newsletter/thanks", "snippet": "Thank you for signing up."}], "artifacts": [], "verified": true}
Fields of the final answer: "status" is "completed" when the task is done and supported, "unverified" when you could not confirm it, and "failed" when it could not be done; "summary" is the answer for the user; "evidence" holds objects with "title", "url" and "snippet"; "artifacts" holds the path of every file you produced; "verified" is true or false. Leave evidence and artifacts as empty lists [] when you have none.'
        ELSE '═══ RESPONSE FORMAT (MANDATORY JSON ONLY) ═══
Every reply is one JSON object and nothing else.
Tool request, for example:
{"observation": "what you know so far", "intent": "what the tool should find or do", "tool": "a name listed under TOOLS", "input": {"query": "the tool''s input"}}
Final answer, for example:
{"status": "completed", "summary": "The answer for the user [E1].", "evidence": [{"title": "source title", "url": "source address", "snippet": "supporting text"}], "artifacts": [], "verified": true}
Fields of the final answer: "status" is "completed" when the task is done and supported, "unverified" when you could not confirm it, and "failed" when it could not be done; "summary" is the answer for the user; "evidence" holds objects with "title", "url" and "snippet"; "artifacts" holds the path of every file you produced; "verified" is true or false. Leave evidence and artifacts as empty lists [] when you have none.'
    END,
    updated_at = CURRENT_TIMESTAMP
WHERE response_format = 'json'
  AND (COALESCE(instructions, '') NOT LIKE '%"status"%'
       OR COALESCE(instructions, '') NOT LIKE '%"evidence"%');

-- Computer agents answer with the same schema.
UPDATE agents
SET instructions = COALESCE(instructions, '') || ' Always respond with the structured JSON result schema for your final answer.',
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'computer'
  AND COALESCE(instructions, '') NOT LIKE '%JSON%';
