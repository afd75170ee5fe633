# Turns a resource file into a C++ source that defines the program's resource
# table. Called as: cmake -DINPUT=file -DOUTPUT=file.cpp -DRESOURCE_ID=n -P this
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n  " bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n"
  "#include \"standin/resources.h\"\n\n"
  "namespace {\nconst unsigned char kResource${RESOURCE_ID}[${byte_count}] = {\n  ${bytes}\n};\n"
  "const standin::ModuleResource kResources[] = {{${RESOURCE_ID}, kResource${RESOURCE_ID}, ${byte_count}}};\n"
  "}  // namespace\n\n"
  "namespace standin {\n"
  "const ModuleResource* ModuleResources(unsigned* count) {\n"
  "  *count = 1;\n  return kResources;\n}\n"
  "}  // namespace standin\n")
