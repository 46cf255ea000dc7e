import Stripe from 'stripe';

const client = new Stripe(process.env.PAYMENTS_KEY ?? '');

export async function charge(amount: number) {
  return await client.charges.create({ amount });
}

export async function chargeStatus(id: string) {
  const charge = await client.charges.retrieve(id);
  return charge.status;
}

export async function firstCustomers() {
  return await client.customers.list({ limit: 3 });
}
