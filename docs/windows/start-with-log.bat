@echo off
rem Starts the monitor with its log, heard.log, and its record, heard.jsonl
rem (which --heard reads), in this folder, wherever the launcher was
rem started from. The window stays open at the end, so
rem that the last lines, and a message that ended the monitor, can still
rem be read. Kept to ASCII: cmd reads a .bat in the console's code page.
"%~dp0ic9100-monitor.exe" --log "%~dp0heard.log" --json "%~dp0heard.jsonl"
pause
