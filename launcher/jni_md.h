/* Machine-dependent JNI types for Windows. The JDK on the build machine ships only
   its Linux variant of this header; the Windows VM library expects these. */
#ifndef LNVELOX_JNI_MD_H
#define LNVELOX_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef int jint;        /* 32 bits on both Windows architectures */
typedef long long jlong; /* long is only 32 bits on Windows */
typedef signed char jbyte;

#endif
