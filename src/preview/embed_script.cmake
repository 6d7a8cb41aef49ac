# Writes the page viewer's script as a C++ string, for the page writer.
file(READ "${IN}" content)
file(WRITE "${OUT}" "// Made by the build from page_viewer.js.\n#include \"preview/html_page.h\"\n\nconst char* const page_viewer_script = R\"js(${content})js\";\n")
