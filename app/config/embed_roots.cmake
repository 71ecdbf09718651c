# Turns the PEM bundle IN into a C++ source OUT that holds its bytes.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
file(WRITE ${OUT} "#include <cstddef>\nnamespace orva_generated {\nextern const char root_certificates[];\nextern const std::size_t root_certificates_size;\nconst char root_certificates[] = {${body} 0};\nconst std::size_t root_certificates_size = ${size};\n}\n")
