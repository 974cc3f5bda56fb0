#include "ui_interface.h"

CClientUIInterface uiInterface;
