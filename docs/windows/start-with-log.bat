@echo off
rem Starts the monitor with its log, heard.log, in this folder, wherever
rem the launcher was started from. The window stays open at the end, so
rem that the last lines, and a message that ended the monitor, can still
rem be read. Kept to ASCII: cmd reads a .bat in the console's code page.
"%~dp0ic9100-monitor.exe" --log "%~dp0heard.log"
pause
