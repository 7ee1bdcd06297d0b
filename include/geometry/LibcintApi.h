#pragma once
// The functions of libcint (the Gaussian-integral library shipped with pyscf)
// that this code calls, declared from libcint's documented C interface.
//
// Layout conventions: atm holds 6 ints per atom, bas 8 ints per shell, env the
// doubles they point into. An integral function fills `out` (column-major over
// the shells' functions) and returns 0 when the integrals are all zero.

extern "C" {

typedef struct CINTOpt CINTOpt;

// Slots of atm and bas, and reserved entries of env.
enum {
    CINT_CHARGE_OF = 0, CINT_PTR_COORD = 1, CINT_NUC_MOD_OF = 2, CINT_PTR_ZETA = 3,
    CINT_PTR_FRAC_CHARGE = 4, CINT_RESERVE_ATMSLOT = 5, CINT_ATM_SLOTS = 6,
    CINT_ATOM_OF = 0, CINT_ANG_OF = 1, CINT_NPRIM_OF = 2, CINT_NCTR_OF = 3,
    CINT_KAPPA_OF = 4, CINT_PTR_EXP = 5, CINT_PTR_COEFF = 6, CINT_RESERVE_BASLOT = 7, CINT_BAS_SLOTS = 8,
    CINT_PTR_EXPCUTOFF = 0, CINT_PTR_COMMON_ORIG = 1, CINT_PTR_RINV_ORIG = 4, CINT_PTR_RINV_ZETA = 7,
    CINT_PTR_RANGE_OMEGA = 8, CINT_PTR_F12_ZETA = 9, CINT_PTR_GTG_ZETA = 10, CINT_NGRIDS = 11,
    CINT_PTR_GRIDS = 12, CINT_PTR_ENV_START = 20
};

typedef int (*CintIntegralFunction)(double* out, int* dims, int* shls, int* atm, int natm, int* bas,
                                    int nbas, double* env, CINTOpt* opt, double* cache);
typedef void (*CintOptimizerFunction)(CINTOpt** opt, int* atm, int natm, int* bas, int nbas, double* env);

int CINTcgto_cart(const int bas_id, const int* bas);
int CINTcgto_spheric(const int bas_id, const int* bas);
double CINTgto_norm(int n, double a);
void CINTdel_optimizer(CINTOpt** opt);

int int1e_ovlp_cart(double*, int*, int*, int*, int, int*, int, double*, CINTOpt*, double*);
int int1e_ovlp_sph(double*, int*, int*, int*, int, int*, int, double*, CINTOpt*, double*);
void int1e_ovlp_optimizer(CINTOpt**, int*, int, int*, int, double*);
int int1e_kin_cart(double*, int*, int*, int*, int, int*, int, double*, CINTOpt*, double*);
int int1e_kin_sph(double*, int*, int*, int*, int, int*, int, double*, CINTOpt*, double*);
void int1e_kin_optimizer(CINTOpt**, int*, int, int*, int, double*);
int int1e_nuc_cart(double*, int*, int*, int*, int, int*, int, double*, CINTOpt*, double*);
int int1e_nuc_sph(double*, int*, int*, int*, int, int*, int, double*, CINTOpt*, double*);
void int1e_nuc_optimizer(CINTOpt**, int*, int, int*, int, double*);
int int1e_rinv_cart(double*, int*, int*, int*, int, int*, int, double*, CINTOpt*, double*);
int int1e_rinv_sph(double*, int*, int*, int*, int, int*, int, double*, CINTOpt*, double*);
void int1e_rinv_optimizer(CINTOpt**, int*, int, int*, int, double*);
int int2e_cart(double*, int*, int*, int*, int, int*, int, double*, CINTOpt*, double*);
int int2e_sph(double*, int*, int*, int*, int, int*, int, double*, CINTOpt*, double*);
void int2e_optimizer(CINTOpt**, int*, int, int*, int, double*);

} // extern "C"

extern "C" {

int CINTtot_cgto_cart(const int* bas, const int nbas);
int CINTtot_cgto_spheric(const int* bas, const int nbas);
int CINTtot_pgto_spheric(const int* bas, const int nbas);

int int1e_iprinv_sph(double*, int*, int*, int*, int, int*, int, double*, CINTOpt*, double*);
void int1e_iprinv_optimizer(CINTOpt**, int*, int, int*, int, double*);
// Point-charge integrals: shls = (ish, jsh, first point, end point); the points are
// read from env[CINT_PTR_GRIDS] (env[CINT_NGRIDS] of them); output point-fastest.
int int1e_grids_sph(double*, int*, int*, int*, int, int*, int, double*, CINTOpt*, double*);
int int1e_grids_cart(double*, int*, int*, int*, int, int*, int, double*, CINTOpt*, double*);

} // extern "C"
