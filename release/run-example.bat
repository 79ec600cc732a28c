@echo off
rem Runs dad_avaz on the example plant in the folder "example" beside this
rem file, then ctutil check on what it generated. The generator's listing
rem goes to example\listing.txt, the check's report to example\check.txt;
rem both are shown. "run-example.bat /nopause" ends without waiting for a key.
setlocal
set "here=%~dp0"
set status=2
cd /d "%here%example"
if not exist shared\ct\kpl.ct goto failed
rem The item files are found from the working directory: the plant's folder.
"%here%dad_avaz.exe" -V2 -A"%CD%" > listing.txt
set status=%ERRORLEVEL%
type listing.txt
rem 1: the output files were written; 0: they were up to date already.
if %status% GTR 1 goto failed
"%here%ctutil.exe" check . > check.txt
set status=%ERRORLEVEL%
echo.
type check.txt
rem 0: nothing to report; 1: warnings only.
if %status% GTR 1 goto failed
echo.
echo The example plant is in %CD%; see its tables with: ctutil.exe dump shared\ct\kplrsq.ct
set status=0
goto done
:failed
echo.
echo run-example: something went wrong (status %status%); see guide.html, section 3.
if "%status%"=="0" set status=2
if "%status%"=="" set status=2
:done
if /i not "%~1"=="/nopause" pause
exit /b %status%
