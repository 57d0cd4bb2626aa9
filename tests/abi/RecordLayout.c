/* SPDX-License-Identifier: Apache-2.0 */
/* The host records laid out as the reader expects: checked at compile time,
 * once in a 32-bit build (byte positions) and once in a 64-bit build (slot
 * numbers). Compiled as C, so the headers are shown to work from C too. */
#include <oa2/cfb.h>
#include <oa2/reader.h>

#include <stddef.h>

/* Byte offset of pointer slot k, so that one number serves both builds: slot 3 is byte 12 with
   four-byte pointers and byte 24 with eight-byte ones. */
#define SLOT(k) ((k) * sizeof(void *))

#if defined(__i386__)
/* Plain byte numbers, which do not scale with the pointer as SLOT does; # puts the field and
   number as written into the failure message. */
#define AT(type, field, byte) _Static_assert(offsetof(type, field) == (byte), #type "." #field " at byte " #byte)
AT(HostServices, loadLibrary, 12);
AT(HostServices, getEntry, 16);
AT(HostServices, freeLibrary, 20);
AT(HostServices, allocator, 160);
AT(HostServices, allocator.allocate, 164);
AT(HostServices, allocator.free, 168);
AT(HostServices, error.errorCode, 8820);
AT(InputStream, read, 36);
AT(InputStream, seek, 44);
AT(InputStream, tell, 48);
AT(FormatInfo, text, 92);
#endif

#define IN_SLOT(type, field, k) _Static_assert(offsetof(type, field) == SLOT(k), #type "." #field " in slot " #k)
IN_SLOT(HostServices, loadLibrary, 3);
IN_SLOT(HostServices, getEntry, 4);
IN_SLOT(HostServices, freeLibrary, 5);
IN_SLOT(HostServices, allocator.hostData, 40);
IN_SLOT(HostServices, allocator.allocate, 41);
IN_SLOT(HostServices, allocator.free, 42);
/* 2205 x 4 is the 8820 checked above; with eight-byte pointers it is 17640, so what lies before
   must grow with the pointer. */
IN_SLOT(HostServices, error.errorCode, 2205);
IN_SLOT(InputStream, read, 9);
IN_SLOT(InputStream, seek, 11);
IN_SLOT(InputStream, tell, 12);
IN_SLOT(ReaderInterface, allocateContext, 0);
IN_SLOT(ReaderInterface, freeContext, 1);
IN_SLOT(ReaderInterface, initDoc, 2);
IN_SLOT(ReaderInterface, fillBuffer, 3);
IN_SLOT(ReaderInterface, getSummaryInfo, 5);
IN_SLOT(ReaderInterface, uniCharSet, 9);
/* An entry added after slot 9 moves none of the offsets above; only the size shows it. */
_Static_assert(sizeof(ReaderInterface) == SLOT(10), "ReaderInterface has ten slots");
IN_SLOT(SummaryRecord, headerText, 1);
IN_SLOT(SummaryRecord, summaryText80, 2);
IN_SLOT(SummaryRecord, summaryText30, 3);
IN_SLOT(SummaryRecord, spareText, 4);
IN_SLOT(OLEInterface, OpenStorage, 0);
IN_SLOT(OLEInterface, OpenStream, 2);
IN_SLOT(OLEInterface, CloseStorage, 8);
IN_SLOT(OLEInterface, CloseStream, 10);
IN_SLOT(OLEInterface, GetStream, 11);
IN_SLOT(OLEInterface, GetBaseStream, 12);
/* Slots 13 to 21 have no row of their own; the size catches an entry added or dropped there. */
_Static_assert(sizeof(OLEInterface) == SLOT(22), "OLEInterface has 22 slots");
/* Not a slot: 92 is no multiple of eight, so the fields before the text must take the same room
   whatever the pointer size. */
_Static_assert(offsetof(FormatInfo, text) == 92, "the format text starts at byte 92 in every build");
_Static_assert(sizeof(ShadingRecord) == 16 && offsetof(ShadingRecord, background) == 12, "ShadingRecord");
_Static_assert(OA2_MIN_FILL_BUFFER == 66 + 8198, "least fill buffer");
