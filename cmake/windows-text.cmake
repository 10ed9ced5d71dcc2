# cmake -DIN=FILE -DOUT=FILE -P windows-text.cmake: writes IN, a UTF-8 text with LF line ends,
# as OUT for Windows users: with CRLF line ends and a UTF-8 byte order mark. Older Notepad shows
# a text without them as one line of garbled letters.
string(ASCII 239 187 191 byte_order_mark)
file(READ ${IN} text)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${byte_order_mark}${text}")
