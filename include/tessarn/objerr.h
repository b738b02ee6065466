/* Reason codes of the object identifier library (ERR_LIB_OBJ). */
#ifndef TESSARN_OBJERR_H
#define TESSARN_OBJERR_H

#define OBJ_R_UNKNOWN_NID 101
#define OBJ_R_OID_EXISTS 102
#define OBJ_R_UNKNOWN_OBJECT_NAME 103

#endif
