/* Resource ids, shared by marrowick.rc and the C++ code. */
#pragma once

#define IDS_PROJNAME 100

/* Registry scripts of the property-set classes */
#define IDR_RECFILE 101
#define IDR_TAPFILE 102
#define IDR_TFPFILE 104

/* Registry scripts of the property-store classes */
#define IDR_RECSTORE 111
#define IDR_TAPSTORE 112
#define IDR_TFPSTORE 114
