# Writes INPUT (a script) into OUTPUT as the C++ string kBootstrapSource.
file(READ ${INPUT} text)
string(FIND "${text}" ")QVJS\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string's delimiter")
endif()
file(WRITE ${OUTPUT}.tmp "// Generated from ${INPUT}.\nnamespace quillvault::launcher {\nextern const char kBootstrapSource[] = R\"QVJS(${text})QVJS\";\n}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
