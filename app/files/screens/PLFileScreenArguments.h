#pragma once
// What the clip player and the picture pager take: the file they open, and the pager's pages.

#include "files/model/PLFileBean.h"

struct PLFileArguments {
    PLFileBeanPtr file;
    PLFileBeanList pages; // the picture pager's pictures, the file among them
};
