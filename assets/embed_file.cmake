# Compiles one file into a constant array and its size, for data that is not part of the GIF
# registry (the window icon).
#   cmake -DIN=FILE -DOUT=OUT.cpp -DNAME=IDENTIFIER -P embed_file.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "(................................)" "\\1\n" hex "${hex}")  # 16 bytes a line
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}" "// Generated from ${IN}. Do not edit.\n#include \"kel_assets.h\"\n\n"
     "extern const unsigned char ${NAME}[] = {\n${bytes}\n};\nextern const uint32_t ${NAME}_size = ${size};\n")
