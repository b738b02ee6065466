/* Reason codes of the user interface library (ERR_LIB_UI). */
#ifndef TESSARN_UIERR_H
#define TESSARN_UIERR_H

#define UI_R_RESULT_TOO_LARGE 100
#define UI_R_RESULT_TOO_SMALL 101
#define UI_R_INDEX_TOO_LARGE 102
#define UI_R_INDEX_TOO_SMALL 103
#define UI_R_NO_RESULT_BUFFER 105
#define UI_R_PROCESSING_ERROR 107

#endif
