// The XML namespace table of the generated camera interface (one table for the process: the
// SDK's clients, its event server and the camera simulator share it).
#include "Media.nsmap"
