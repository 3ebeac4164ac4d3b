@echo off
rem Starts the monitor with its log, heard.log, and its record, heard.jsonl
rem (which --heard reads), in this folder, wherever the launcher was
rem started from. The window stays open at the end, so
rem that the last lines, and a message that ended the monitor, can still
rem be read. Kept to ASCII: cmd reads a .bat in the console's code page.
setlocal
set MQTT=
rem To publish to your club's broker too (README.txt, 12), remove "rem " in
rem front of the next two lines and put your user, broker and station in the
rem first. The password is then asked for here, unless setx keeps it: it is
rem never written in this file.
rem set MQTT=--mqtt mqtts://JA1XYZ@broker.example.net/club --station JA1XYZ
rem if not defined IC9100_MQTT_PASSWORD set /p IC9100_MQTT_PASSWORD=Club broker password: 
"%~dp0ic9100-monitor.exe" --log "%~dp0heard.log" --json "%~dp0heard.jsonl" %MQTT%
pause
