# Run after soapcpp2 (cmake -DFILES="a;b;c" -P strip_private_prefix.cmake): the private
# configuration operations carry the prefix "sdk" in the gSOAP header only; their elements travel
# unqualified, so "sdk:" is taken out of every element name literal of the generated sources.
foreach(file IN LISTS FILES)
  file(READ "${file}" text)
  string(REPLACE "\"sdk:" "\"" text "${text}")
  file(WRITE "${file}" "${text}")
endforeach()
