/* The one marker of flat functions whose result must be looked at.
 *
 * Verification and decryption functions carry it: ignoring what they return
 * means trusting a signature that was never checked or using bytes that may
 * never have been decrypted. So do set-up functions whose failure must not
 * pass unnoticed. The compiler warns at every call that drops the result, and
 * the build's -Werror makes that an error. The header is C-compatible so that
 * the flat public headers can include it. */
#ifndef SMX_CRYPTO_SM_COMMON_CHECK_RESULT_H_
#define SMX_CRYPTO_SM_COMMON_CHECK_RESULT_H_

#define SMX_CHECK_RESULT __attribute__((warn_unused_result))

#endif /* SMX_CRYPTO_SM_COMMON_CHECK_RESULT_H_ */
